// The device checks of the instrumented build on kernels with known faults
// (each reported once, with its kernel, lines, threads and shape, and failing
// its launch with a device's status) and on correct kernels (nothing
// reported).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "instrument/check_observer.h"
#include "check_kernels.h"

namespace {

using ravix_host::instrument::CheckKind;
using ravix_host::instrument::Finding;

// Runs small kernels with the device checks switched on and compares the status of
// cudaDeviceSynchronize, the text on standard error and the findings that take_findings returns.
// The fixture's run() launches on the fixture's buffers, synchronises and keeps the captured text,
// so a test calls it first and takes the findings afterwards. SetUp enables the checks and drops
// findings left from before; TearDown disables them. One table drives the faulty kernels and
// another the correct ones, while single tests cover message details, larger kernels, a deadlock
// and the two ways of switching the checks.
const char* const kKernelSource = RAVIX_SOURCE_DIR "/tests/hostgpu/instrument/check_kernels.cu";

// The line of the kernel source that carries `// fault: <marker>`.
unsigned line_of(const std::string& marker) {
  std::ifstream in(kKernelSource);
  std::string text;
  // Counts from 1, as source locations do. The first line containing the text wins, so a marker
  // must not be the beginning of another marker that stands earlier in the source.
  for (unsigned line = 1; std::getline(in, text); ++line)
    if (text.find("// fault: " + marker) != std::string::npos) return line;
  // A lost marker fails the test without stopping it; the 0 returned matches no real line, as the
  // count starts at 1.
  ADD_FAILURE() << "no line marked '" << marker << "' in " << kKernelSource;
  return 0;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned;
// "a/b.cu" gives "b.cu".
std::string file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Device memory of `n` elements, zeroed, freed at the end of the test.
template <class T>
class Device {
 public:
  // extra_bytes lie after the n elements: they are allocated and zeroed, but download() does not
  // return them.
  explicit Device(size_t n, size_t extra_bytes = 0) : n_(n) {
    EXPECT_EQ(cudaSuccess, cudaMalloc(reinterpret_cast<void**>(&p_), n * sizeof(T) + extra_bytes));
    EXPECT_EQ(cudaSuccess, cudaMemset(p_, 0, n * sizeof(T) + extra_bytes));
  }
  ~Device() { cudaFree(p_); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  T* get() const { return p_; }
  std::vector<T> download() const {
    std::vector<T> out(n_);
    EXPECT_EQ(cudaSuccess, cudaMemcpy(out.data(), p_, n_ * sizeof(T), cudaMemcpyDeviceToHost));
    return out;
  }
  // Copies v.size() elements, not n_, so v may be shorter than the allocation but must not be
  // longer.
  void upload(const std::vector<T>& v) {
    EXPECT_EQ(cudaSuccess, cudaMemcpy(p_, v.data(), v.size() * sizeof(T), cudaMemcpyHostToDevice));
  }

 private:
  size_t n_;
  T* p_ = nullptr;
};

constexpr unsigned kBlocks = 2;
// Two warps of 32 threads: the cross-warp kernel needs at least 64 threads, and the half-block
// cases split at thread 32.
constexpr unsigned kThreads = 64;
constexpr unsigned kWords = kBlocks * kThreads;
// Counted in bytes: 64 * 4 = 256, the size that the message about dynamic shared memory quotes.
constexpr size_t kSharedWords = kThreads * sizeof(unsigned);

// The device memory the kernels of a test read and write.
struct Buffers {
  Device<unsigned> words{kWords};
  Device<float> floats_in{kWords}, floats_out{kWords};
  // The 8 spare bytes keep shifted loads in bounds: one that starts 4 bytes into the last double
  // ends at byte 1028 of 1032, so misalignment is the only fault to report.
  Device<double> doubles_in{kWords, 8}, doubles_out{kWords};
};

// Launches a kernel on the legacy stream.
using Launcher = std::function<cudaError_t(Buffers&)>;

class DeviceChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    ravix_host::instrument::enable_checks();
    // The result is dropped on purpose: it clears findings left by earlier tests, which would
    // upset the exact counts expected later.
    ravix_host::instrument::take_findings();
  }
  void TearDown() override { ravix_host::instrument::disable_checks(); }

  // Runs `launch` and synchronises; returns what the synchronisation
  // reported and keeps what the checks wrote to standard error.
  cudaError_t run(const Launcher& launch) {
    ::testing::internal::CaptureStderr();
    // The capture spans both the launch and the synchronisation, since a kernel may run, and its
    // fault be written, at any time up to the end of the latter.
    cudaError_t launched = launch(buffers_);
    cudaError_t synced = cudaDeviceSynchronize();
    written_ = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cudaSuccess, launched) << "the launch itself is valid; the fault shows when it runs";
    return synced;
  }

  // Counts newlines, so a last line without one would not be counted.
  size_t lines_written() const { return static_cast<size_t>(std::count(written_.begin(), written_.end(), '\n')); }

  // GoogleTest builds a new fixture for each test, so the memory starts zeroed; launches within
  // one test share it and see what earlier ones wrote.
  Buffers buffers_;
  // Replaced by each run(), so a test that needs the text of an earlier run must copy it first.
  std::string written_;
};

// One faulty kernel and all that its finding must say. The two line fields are markers for
// line_of, not numbers, so the kernel source can be edited without touching the table.
struct FaultCase {
  const char* name;
  CheckKind kind;
  cudaError_t status;
  const char* kernel;
  const char* line;        // the fault's marker
  const char* other_line;  // the other side's, or "" when none
  uint64_t count;          // accesses, blocks or threads, as the finding counts them
  Launcher launch;
};

// Launchers of the kernels that write one word per thread.
Launcher words_by(void (*kernel)(unsigned*), size_t shared_bytes) {
  // Captures by value because the launcher outlives this call: the table stores it and the test
  // runs it later.
  return [=](Buffers& b) {
    return ravix_launch(kernel, dim3(kBlocks), dim3(kThreads), shared_bytes, nullptr, b.words.get());
  };
}

// A function of its own because the kernel takes other arguments than words_by passes, and both
// the table and a later test launch it.
cudaError_t load_misaligned_doubles(Buffers& b) {
  return ravix_launch(misaligned_double_load, dim3(kBlocks), dim3(kThreads), 0, nullptr,
                      reinterpret_cast<const unsigned char*>(b.doubles_in.get()), b.doubles_out.get());
}

// The counts follow from 2 blocks of 64 threads: kWords is 128, one for each thread; kWords / 2 is
// 64, the threads of one half of each block; kBlocks is 2, one for each block.
std::vector<FaultCase> fault_cases() {
  return {
      {"MissingBarrier", CheckKind::shared_race, cudaErrorLaunchFailure, "rotate_without_barrier", "race write",
       "race read", kWords, words_by(rotate_without_barrier, kSharedWords)},
      {"ShuffleDoesNotOrderWarps", CheckKind::shared_race, cudaErrorLaunchFailure, "exchange_across_warps_by_shuffle",
       "cross-warp write", "cross-warp read", kWords, words_by(exchange_across_warps_by_shuffle, kSharedWords)},
      {"HalfWarpSyncDoesNotOrderTheOtherHalf", CheckKind::shared_race, cudaErrorLaunchFailure,
       "exchange_across_half_warps", "half-warp write", "half-warp read", kWords,
       words_by(exchange_across_half_warps, kSharedWords)},
      {"BarrierInOneBranch", CheckKind::skipped_barrier, cudaErrorLaunchFailure, "barrier_in_one_branch",
       "barrier of the lower half", "run past the barrier", kWords / 2, words_by(barrier_in_one_branch, 0)},
      {"BarrierInEachBranch", CheckKind::divergent_barrier, cudaErrorLaunchFailure, "barrier_in_each_branch",
       "barrier of the even threads", "barrier of the odd threads", kBlocks, words_by(barrier_in_each_branch, 0)},
      {"ReadPastTheEnd", CheckKind::out_of_bounds, cudaErrorIllegalAddress, "read_past_the_end", "read past the end",
       "", 1,
       [](Buffers& b) {
         // The n passed is the exact element count of floats_in, 128, so just one access of the
         // whole grid is expected to fall outside, at element 128.
         return ravix_launch(read_past_the_end, dim3(kBlocks), dim3(kThreads), 0, nullptr, b.floats_in.get(),
                             b.floats_out.get(), kWords);
       }},
      {"ReadPastSharedMemory", CheckKind::out_of_bounds, cudaErrorIllegalAddress, "read_past_dynamic_shared",
       "read past the shared memory", "", kBlocks, words_by(read_past_dynamic_shared, kSharedWords)},
      {"MisalignedDoubleLoad", CheckKind::misaligned, cudaErrorMisalignedAddress, "misaligned_double_load",
       "misaligned load", "", kWords, load_misaligned_doubles},
  };
}

// GoogleTest finds this by argument-dependent lookup and shows the name in its output; without it
// the parameter would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DeviceChecks.
class FaultTest : public DeviceChecks, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ReportedOnceWithItsLinesAndFailsTheLaunch) {
  const FaultCase& c = GetParam();
  EXPECT_EQ(c.status, run(c.launch));
  // Kept now because the second run overwrites written_; the message is compared with it further
  // down.
  const std::string first = written_;
  EXPECT_EQ(1u, lines_written()) << written_;
  // The same fault again fails its launch again, but is not written again.
  EXPECT_EQ(c.status, run(c.launch));
  EXPECT_EQ("", written_);

  std::vector<Finding> found = ravix_host::instrument::take_findings();
  // Two faulty launches, one finding: the repeat must not add another entry, and the count checked
  // below is that of a single launch.
  ASSERT_EQ(1u, found.size()) << first;
  const Finding& f = found[0];
  EXPECT_EQ(c.kind, f.kind);
  EXPECT_EQ(c.kernel, f.kernel);
  EXPECT_EQ("device_check_test", f.module);
  EXPECT_EQ(kBlocks, f.grid.x);
  EXPECT_EQ(kThreads, f.block.x);
  EXPECT_EQ(c.count, f.count) << "counted in the launch that found it";
  EXPECT_EQ("check_kernels.cu", file_name(f.location.file));
  // A race may be seen from either side, so its lines are compared as an unordered pair. A
  // multiset rather than a set keeps both entries if the two accesses share a line.
  std::multiset<unsigned> lines{f.location.line};
  std::multiset<unsigned> expected{line_of(c.line)};
  // An empty string starts with the terminating zero, so one-sided faults skip the second location
  // and compare a single line.
  if (*c.other_line) {
    EXPECT_EQ("check_kernels.cu", file_name(f.other_location.file));
    lines.insert(f.other_location.line);
    expected.insert(line_of(c.other_line));
  }
  // A race names its two accesses in the order they happened to run.
  if (c.kind == CheckKind::shared_race)
    EXPECT_EQ(expected, lines);
  else
    EXPECT_EQ(line_of(c.line), f.location.line);
  // Barrier faults have fixed roles, unlike races, so each of their two lines is checked in its
  // own place.
  if (*c.other_line && c.kind != CheckKind::shared_race) EXPECT_EQ(line_of(c.other_line), f.other_location.line);
  // The text on standard error must be the finding's message and a newline, with nothing before or
  // after it.
  EXPECT_EQ(f.message + "\n", first);
  EXPECT_NE(std::string::npos, f.message.find(std::string("kernel ") + c.kernel)) << f.message;
  EXPECT_NE(std::string::npos, f.message.find("check_kernels.cu:" + std::to_string(f.location.line)))
      << f.message;
}

INSTANTIATE_TEST_SUITE_P(Planted, FaultTest, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceChecks, FindingsNameTheThreadsAndTheBlock) {
  EXPECT_EQ(cudaErrorMisalignedAddress, run(load_misaligned_doubles));
  std::vector<Finding> found = ravix_host::instrument::take_findings();
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(8u, found[0].size);
  // The address is 4 bytes off the 8-byte boundary that a double needs.
  EXPECT_EQ(4u, found[0].address % 8);
  EXPECT_NE(std::string::npos, found[0].message.find("reads 8 bytes")) << found[0].message;
  EXPECT_NE(std::string::npos, found[0].message.find("(grid (2,1,1), block (64,1,1))")) << found[0].message;

  ASSERT_EQ(cudaErrorIllegalAddress, run([](Buffers& b) {
              return ravix_launch(read_past_the_end, dim3(kBlocks), dim3(kThreads), 0, nullptr, b.floats_in.get(),
                                  b.floats_out.get(), kWords);
            }));
  // Taking the findings also empties the list, so each part of this test can expect exactly one.
  found = ravix_host::instrument::take_findings();
  ASSERT_EQ(1u, found.size());
  // The allocation is 128 * 4 = 512 bytes, and 0 bytes past its end means that the access starts
  // at the first byte outside, element 128.
  EXPECT_NE(std::string::npos,
            found[0].message.find("0 bytes past the end of an allocation of " + std::to_string(kWords * sizeof(float)) +
                                  " bytes"))
      << found[0].message;

  ASSERT_EQ(cudaErrorIllegalAddress, run(words_by(read_past_dynamic_shared, kSharedWords)));
  found = ravix_host::instrument::take_findings();
  ASSERT_EQ(1u, found.size());
  // Thread 63 of 64; with one such thread in each block, this agrees with the count of kBlocks in
  // the fault table.
  EXPECT_EQ(kThreads - 1, found[0].thread.thread.x) << "only the last thread reads past the end";
  EXPECT_NE(std::string::npos, found[0].message.find("0 bytes past the end of the dynamic shared memory of 256 bytes"))
      << found[0].message;

  ASSERT_EQ(cudaErrorLaunchFailure, run(words_by(barrier_in_one_branch, 0)));
  found = ravix_host::instrument::take_findings();
  ASSERT_EQ(1u, found.size());
  // The finding's first thread is one that waited at the barrier, in the lower half; the other
  // thread is one that ran past it.
  EXPECT_LT(found[0].thread.thread.x, kThreads / 2) << "a thread that waited";
  EXPECT_GE(found[0].other_thread.thread.x, kThreads / 2) << "a thread that went past";
}

TEST_F(DeviceChecks, TransposeThroughATileIsClean) {
  constexpr unsigned width = 64;
  std::vector<float> matrix(width * width);
  for (unsigned i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<float>(i);
  // The fixture's buffers hold 128 elements and the matrix has 64 * 64 = 4096, so the test
  // allocates its own. The launch uses 2 x 2 blocks, one for each 32 x 32 tile.
  Device<float> in(width * width), out(width * width);
  in.upload(matrix);
  EXPECT_EQ(cudaSuccess, run([&](Buffers&) {
              return ravix_launch(transpose_through_tile, dim3(width / 32, width / 32), dim3(32, 8), 0, nullptr,
                                  in.get(), out.get(), width);
            }));
  EXPECT_EQ("", written_);
  EXPECT_TRUE(ravix_host::instrument::take_findings().empty());
  std::vector<float> got = out.download();
  // The values are the indices 0 to 4095, all distinct and exact in a float, so a misplaced
  // element shows: row 0, column 1 of the output must be 64.
  for (unsigned r = 0; r < width; ++r)
    for (unsigned c = 0; c < width; ++c) ASSERT_EQ(matrix[c * width + r], got[r * width + c]);
}

// A correct kernel with the word that each thread should leave behind, given as a function of
// block and thread.
struct CleanCase {
  const char* name;
  void (*kernel)(unsigned*);
  size_t shared_bytes;
  std::function<unsigned(unsigned block, unsigned thread)> expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanTest : public DeviceChecks, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanTest, NothingReported) {
  const CleanCase& c = GetParam();
  EXPECT_EQ(cudaSuccess, run(words_by(c.kernel, c.shared_bytes)));
  EXPECT_EQ("", written_);
  EXPECT_TRUE(ravix_host::instrument::take_findings().empty());
  // The output is checked too, because a kernel that did nothing would also be reported clean.
  std::vector<unsigned> got = buffers_.words.download();
  for (unsigned b = 0; b < kBlocks; ++b)
    for (unsigned t = 0; t < kThreads; ++t)
      ASSERT_EQ(c.expected(b, t), got[b * kThreads + t]) << "block " << b << " thread " << t;
}

// Wraps within each warp of 32 and not within the block: thread 31 gives 0, thread 32 gives 33 and
// thread 63 gives 32. The block number does not matter.
unsigned right_neighbour_in_warp(unsigned, unsigned t) { return t - t % 32 + (t % 32 + 1) % 32; }

INSTANTIATE_TEST_SUITE_P(
    Correct, CleanTest,
    ::testing::Values(
        CleanCase{"ShuffleOrdersTheLanesOfAWarp", rotate_within_warp_by_shuffle, kThreads * sizeof(unsigned),
                  right_neighbour_in_warp},
        CleanCase{"SyncwarpOrdersTheLanesOfAWarp", rotate_within_warp_by_syncwarp, kThreads * sizeof(unsigned),
                  right_neighbour_in_warp},
        CleanCase{"HalfWarpSyncOrdersItsLanes", rotate_within_half_warp, kThreads * sizeof(unsigned),
                  [](unsigned, unsigned t) { return t - t % 16 + (t + 1) % 16; }},
        CleanCase{"ThreadsReturningBeforeAnyBarrier", upper_half_returns_early, 0,
                  [](unsigned, unsigned t) { return t < kThreads / 2 ? kThreads / 2 : 0u; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceChecks, ReductionWithABarrierAtEveryStepIsClean) {
  std::vector<float> values(kWords);
  // Small whole numbers keep every partial sum exact in a float, so the tree's order of adding
  // cannot change the result and exact comparison holds. The blocks sum to 189 and 190.
  for (unsigned i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7);
  buffers_.floats_in.upload(values);
  EXPECT_EQ(cudaSuccess, run([](Buffers& b) {
              return ravix_launch(sum_by_tree, dim3(kBlocks), dim3(kThreads), kThreads * sizeof(float), nullptr,
                                  b.floats_in.get(), b.floats_out.get());
            }));
  EXPECT_EQ("", written_);
  EXPECT_TRUE(ravix_host::instrument::take_findings().empty());
  std::vector<float> got = buffers_.floats_out.download();
  // The kernel leaves one sum per block, at the block's index; the remaining elements of
  // floats_out are not looked at.
  for (unsigned b = 0; b < kBlocks; ++b) {
    float want = 0;
    for (unsigned t = 0; t < kThreads; ++t) want += values[b * kThreads + t];
    EXPECT_EQ(want, got[b]);
  }
}

// The threads of a stopped block unwind without waiting at their barriers;
// the checks take that for neither a finding nor a fault of their own.
TEST_F(DeviceChecks, ADeadlockedBlockStaysADeadlock) {
  // A deadlock has its own status, cudaErrorLaunchTimeout, distinct from the
  // cudaErrorLaunchFailure of the barrier faults.
  EXPECT_EQ(cudaErrorLaunchTimeout, run(words_by(warp_and_block_wait_for_each_other, 0)));
  EXPECT_NE(std::string::npos, written_.find("deadlocked")) << written_;
  // This prefix marks the lines that the checks write, so its absence shows that the deadlock
  // report came from elsewhere.
  EXPECT_EQ(std::string::npos, written_.find("ravix check:")) << written_;
  EXPECT_TRUE(ravix_host::instrument::take_findings().empty());
  // The next launch runs normally.
  EXPECT_EQ(cudaSuccess, run(words_by(rotate_within_warp_by_syncwarp, kSharedWords)));
}

// Run by the test that sets RAVIX_HOSTGPU_CHECK=1 for the whole process:
// the checks are on from the start, without a call.
TEST(DeviceChecksFromTheEnvironment, OnWithoutACall) {
  // Skipped in an ordinary run, where nothing has turned the checks on.
  if (!std::getenv("RAVIX_HOSTGPU_CHECK")) GTEST_SKIP() << "run with RAVIX_HOSTGPU_CHECK=1";
  Buffers buffers;
  ::testing::internal::CaptureStderr();
  // Uses neither the fixture nor its run(): SetUp would call enable_checks and hide whether the
  // environment variable had worked.
  EXPECT_EQ(cudaSuccess, words_by(rotate_without_barrier, kSharedWords)(buffers));
  EXPECT_EQ(cudaErrorLaunchFailure, cudaDeviceSynchronize());
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("ravix check: shared-memory race"));
}

TEST_F(DeviceChecks, OffChecksNothing) {
  // Undoes what SetUp turned on; TearDown then disables the checks a second time.
  ravix_host::instrument::disable_checks();
  // The racing kernel that fails its launch in the fault table must succeed here, which ties the
  // failure to the checks and not to the kernel's launch.
  EXPECT_EQ(cudaSuccess, run(words_by(rotate_without_barrier, kSharedWords)));
  EXPECT_EQ("", written_);
  EXPECT_TRUE(ravix_host::instrument::take_findings().empty());
}

}  // namespace
