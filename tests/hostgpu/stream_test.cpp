// Streams and events of the host execution layer: work on a stream runs in
// order and after the call that enqueued it has returned, streams overlap,
// the legacy stream orders against blocking streams, errors come back at the
// synchronising call that covers the failed work, and the checking mode
// stops a program that reads a copy's destination before synchronising.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

using namespace std::chrono_literals;

// Every wait of these tests is bounded, so that a fault fails a test instead
// of hanging it.
constexpr auto kPatience = 5s;

// Polls without sleeping. The flag is loaded before the clock is checked, so a flag that is
// already set gives true whatever the limit. The acquire load pairs with the release store in
// set_flag, so whatever the setter wrote earlier is visible once this returns true.
bool wait_until_set(const int* flag, std::chrono::milliseconds limit) {
  auto give_up = std::chrono::steady_clock::now() + limit;
  while (__atomic_load_n(flag, __ATOMIC_ACQUIRE) == 0)
    if (std::chrono::steady_clock::now() > give_up) return false;
  return true;
}

void set_flag(int* flag) { __atomic_store_n(flag, 1, __ATOMIC_RELEASE); }

// Writes `value` once `release` is set, or -1 when it never is.
__global__ void hold_then_write(const int* release, int* out, int value) {
  // The kernel occupies its stream until the host sets `release`, which lets a test look at the
  // state while later work is still queued. The host has to get there within kPatience, or the -1
  // shows up in the final checks.
  out[0] = wait_until_set(release, kPatience) ? value : -1;
}
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, hold_then_write, 0)

// Sets `mine`, then waits for `theirs`: two of these on two streams both
// finish in time only if they run at the same time.
__global__ void meet(int* mine, const int* theirs, int* met) {
  // The flag must be set before the wait. With the order reversed, both kernels would wait for
  // each other until their patience ran out, even on streams that overlap.
  set_flag(mine);
  met[0] = wait_until_set(theirs, kPatience) ? 1 : 0;
}
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, meet, 0)

// Copies what `in` holds now, plus one.
__global__ void observe(const int* in, int* out) { out[0] = __atomic_load_n(in, __ATOMIC_ACQUIRE) + 1; }
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, observe, 0)

// x = 3x + k + i: the result depends on the order of the steps.
__global__ void affine_step(int* x, int k, unsigned n) {
  // Numbers the threads across all blocks. Three blocks of 128 give 384 threads for 300 elements,
  // so the bound check below keeps the last 84 from writing past the array.
  unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  // For x = 2 and i = 2, k = 1 then k = 2 gives 9 and then 31, while the opposite order gives 10
  // and then 33. Swapped launches therefore cannot produce the expected result.
  if (i < n) x[i] = 3 * x[i] + k + static_cast<int>(i);
}
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, affine_step, 0)

__global__ void add_into(int* x, const int* y, unsigned n) {
  unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) x[i] += y[i];
}
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, add_into, 0)

// Lane 0 waits at a warp barrier, the others at the block barrier: the block
// can never move on, which the layer reports as a timed-out launch.
__global__ void deadlocks() {
  // Just one thread of the block takes this branch, as the index is not reduced to a lane. In a
  // launch of 64 threads the whole second warp stands at the block barrier.
  if (threadIdx.x == 0)
    __syncwarp();
  else
    __syncthreads();
}
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, deadlocks, 0)

__global__ void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
RAVIX_REGISTER_KERNEL(hostgpu_stream_test, sleep_ms, 0)

int read_one(const gpu::DeviceArray<int>& a) { return a.download()[0]; }

// Queues a mixture of kernels, a copy and a set behind a held kernel, then replays the same steps
// on the host and compares. Each step reads what the previous ones left in x or y, so the final x
// depends on their order.
TEST(StreamOrder, KernelsCopiesAndSetsRunInTheOrderEnqueuedAfterTheCallsReturn) {
  constexpr unsigned n = 300;
  std::vector<int> start(n);
  for (unsigned i = 0; i < n; ++i) start[i] = static_cast<int>(i % 7);
  gpu::DeviceArray<int> x(start), y(n, 0), release(1, 0), held(1, 0);
  gpu::Stream stream;
  // Nothing below may run before the host releases this kernel, so every
  // launch's arguments must still be right long after its call returned.
  ASSERT_EQ(cudaSuccess, ravix_launch(hold_then_write, dim3(1), dim3(1), 0, stream.get(), release.get(), held.get(), 1));
  // `k` changes as soon as each call returns, while the launches are still queued, so each one
  // needs the value it was given and not a view of the loop variable.
  for (int k = 1; k <= 6; ++k)
    ASSERT_EQ(cudaSuccess, ravix_launch(affine_step, dim3(3), dim3(128), 0, stream.get(), x.get(), k, n));
  // Takes a snapshot of x between the sixth step and the set that clears its first half. If the
  // copy ran after the set, y would hold zeros for the first 150 elements.
  ASSERT_EQ(cudaSuccess, cudaMemcpyAsync(y.get(), x.get(), x.bytes(), cudaMemcpyDeviceToDevice, stream.get()));
  ASSERT_EQ(cudaSuccess, cudaMemsetAsync(x.get(), 0, n / 2 * sizeof(int), stream.get()));
  ASSERT_EQ(cudaSuccess, ravix_launch(add_into, dim3(3), dim3(128), 0, stream.get(), x.get(), y.get(), n));
  ASSERT_EQ(cudaSuccess, ravix_launch(affine_step, dim3(3), dim3(128), 0, stream.get(), x.get(), 7, n));
  EXPECT_EQ(cudaErrorNotReady, cudaStreamQuery(stream.get())) << "the first kernel still waits for the host";
  // The query above must come before this line, since the stream may drain at any moment once the
  // flag is set.
  set_flag(release.get());
  ASSERT_EQ(cudaSuccess, stream.synchronize());
  EXPECT_EQ(cudaSuccess, cudaStreamQuery(stream.get()));

  std::vector<int> expected = start;
  for (int k = 1; k <= 6; ++k)
    for (unsigned i = 0; i < n; ++i) expected[i] = 3 * expected[i] + k + static_cast<int>(i);
  std::vector<int> copy = expected;
  // The set cleared elements 0 to 149, so adding the snapshot restores them, while elements from
  // 150 on end up doubled. The last affine step is then applied to both halves.
  for (unsigned i = 0; i < n; ++i) expected[i] = (i < n / 2 ? 0 : expected[i]) + copy[i];
  for (unsigned i = 0; i < n; ++i) expected[i] = 3 * expected[i] + 7 + static_cast<int>(i);
  // A value of 1 shows that the first kernel was let go by the host; -1 would mean it gave up
  // waiting and the queue moved on by itself.
  EXPECT_EQ(read_one(held), 1);
  EXPECT_EQ(x.download(), expected);
}

// `legacy` stands for the null stream. A `blocking` stream is ordered against it, while a
// `non_blocking` one is not; the two suites below test both sides of that rule.
enum class Kind { legacy, blocking, non_blocking };

// Owns a stream of the requested kind for the length of a test. For the legacy kind neither branch
// of the constructor runs and the handle stays null, which the CUDA calls take as the default
// stream.
struct StreamHandle {
  explicit StreamHandle(Kind kind) {
    if (kind == Kind::blocking) gpu::check_cuda(cudaStreamCreate(&stream), "cudaStreamCreate");
    if (kind == Kind::non_blocking)
      gpu::check_cuda(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), "cudaStreamCreateWithFlags");
  }
  ~StreamHandle() {
    // The default stream was not created here, so a null handle must not be destroyed.
    if (stream) cudaStreamDestroy(stream);
  }
  cudaStream_t stream = nullptr;
};

// Work is enqueued on `first` before `second`, so the same two kinds in the opposite order make a
// different case.
struct StreamPair {
  const char* name;
  Kind first;
  Kind second;
};

std::string pair_name(const ::testing::TestParamInfo<StreamPair>& info) { return info.param.name; }

// Pairs of streams whose work may run at the same time: each kernel waits
// for the other one, so both finish only when they overlap.
class StreamOverlap : public ::testing::TestWithParam<StreamPair> {};

// The flags are crossed: each kernel sets its own and waits for the other's. If the streams ran
// one after the other, the first kernel would give up and write 0, while the second would find its
// flag already set and write 1. Both results are therefore checked, and -1 would mean a kernel
// never wrote at all.
TEST_P(StreamOverlap, KernelsOnTheTwoStreamsRunAtTheSameTime) {
  StreamHandle a(GetParam().first), b(GetParam().second);
  gpu::DeviceArray<int> flag_a(1, 0), flag_b(1, 0), met_a(1, -1), met_b(1, -1);
  ASSERT_EQ(cudaSuccess, ravix_launch(meet, dim3(1), dim3(1), 0, a.stream, flag_a.get(), flag_b.get(), met_a.get()));
  ASSERT_EQ(cudaSuccess, ravix_launch(meet, dim3(1), dim3(1), 0, b.stream, flag_b.get(), flag_a.get(), met_b.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  EXPECT_EQ(read_one(met_a), 1);
  EXPECT_EQ(read_one(met_b), 1);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamOverlap,
                         ::testing::Values(StreamPair{"two_blocking_streams", Kind::blocking, Kind::blocking},
                                           StreamPair{"default_then_non_blocking", Kind::legacy, Kind::non_blocking},
                                           StreamPair{"non_blocking_then_default", Kind::non_blocking, Kind::legacy},
                                           StreamPair{"two_non_blocking_streams", Kind::non_blocking,
                                                      Kind::non_blocking}),
                         pair_name);

// Pairs whose work is ordered: the second stream's kernel waits for the
// first stream's, which the host holds for a while.
class StreamImplicitOrder : public ::testing::TestWithParam<StreamPair> {};

// `seen` tells the outcomes apart: 0 before the observer has run, 1 if it ran before `done` was
// written, and 2 if it ran after. A holding kernel that timed out would leave -1 in `done` and 0
// in `seen`, which also fails the last check.
TEST_P(StreamImplicitOrder, TheSecondStreamWaitsForTheFirst) {
  StreamHandle a(GetParam().first), b(GetParam().second);
  gpu::DeviceArray<int> release(1, 0), done(1, 0), seen(1, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(hold_then_write, dim3(1), dim3(1), 0, a.stream, release.get(), done.get(), 1));
  ASSERT_EQ(cudaSuccess, ravix_launch(observe, dim3(1), dim3(1), 0, b.stream, done.get(), seen.get()));
  // Gives a wrongly ordered kernel time to run and be noticed. A correct run does not depend on
  // the length of this pause, as long as it stays well below kPatience.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cudaErrorNotReady, cudaStreamQuery(b.stream));
  // The host reads device memory directly, without a download, because a synchronising copy would
  // wait for the very kernel that is being held.
  EXPECT_EQ(__atomic_load_n(seen.get(), __ATOMIC_ACQUIRE), 0) << "ran before the work it waits for";
  set_flag(release.get());
  ASSERT_EQ(cudaSuccess, cudaStreamSynchronize(b.stream));
  EXPECT_EQ(read_one(seen), 2);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamImplicitOrder,
                         ::testing::Values(StreamPair{"blocking_then_default", Kind::blocking, Kind::legacy},
                                           StreamPair{"default_then_blocking", Kind::legacy, Kind::blocking}),
                         pair_name);

// Stream b is tied to stream a only through the event. Both are separate from the legacy stream,
// so without the wait the observer could run while `done` is still 0.
TEST(Events, AStreamWaitsForAnEventOfAnotherStream) {
  gpu::Stream a, b;
  gpu::DeviceArray<int> release(1, 0), done(1, 0), seen(1, 0);
  cudaEvent_t event;
  ASSERT_EQ(cudaSuccess, cudaEventCreateWithFlags(&event, cudaEventDisableTiming));
  EXPECT_EQ(cudaSuccess, cudaEventQuery(event)) << "an event never recorded has nothing to wait for";
  ASSERT_EQ(cudaSuccess, ravix_launch(hold_then_write, dim3(1), dim3(1), 0, a.get(), release.get(), done.get(), 1));
  ASSERT_EQ(cudaSuccess, cudaEventRecord(event, a.get()));
  // The record has to come first, because waiting on an event that was never recorded holds
  // nothing back. The wait applies to work enqueued on b after this call, so the observer is
  // launched below it.
  ASSERT_EQ(cudaSuccess, cudaStreamWaitEvent(b.get(), event, 0));
  ASSERT_EQ(cudaSuccess, ravix_launch(observe, dim3(1), dim3(1), 0, b.get(), done.get(), seen.get()));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(cudaErrorNotReady, cudaEventQuery(event));
  EXPECT_EQ(cudaErrorNotReady, cudaStreamQuery(b.get()));
  EXPECT_EQ(__atomic_load_n(seen.get(), __ATOMIC_ACQUIRE), 0);
  set_flag(release.get());
  EXPECT_EQ(cudaSuccess, cudaEventSynchronize(event));
  EXPECT_EQ(cudaSuccess, cudaEventQuery(event));
  // Synchronising with the event covers the kernel enqueued before the record, so `done` is
  // already written. The observer on b may still be running, and its result is read only after b
  // has finished.
  EXPECT_EQ(read_one(done), 1);
  b.finish();
  EXPECT_EQ(read_one(seen), 2);
  EXPECT_EQ(cudaSuccess, cudaEventDestroy(event));
}

TEST(Events, ElapsedTimeCoversTheWorkBetweenTwoRecords) {
  gpu::Stream s;
  cudaEvent_t start, end;
  ASSERT_EQ(cudaSuccess, cudaEventCreate(&start));
  ASSERT_EQ(cudaSuccess, cudaEventCreate(&end));
  float ms = -1;
  // The elapsed time needs both events recorded and completed. This call covers the first
  // condition, and the call after the two records covers the second while the sleeping kernel
  // still runs.
  EXPECT_EQ(cudaErrorInvalidResourceHandle, cudaEventElapsedTime(&ms, start, end)) << "never recorded";
  ASSERT_EQ(cudaSuccess, cudaEventRecord(start, s.get()));
  ASSERT_EQ(cudaSuccess, ravix_launch(sleep_ms, dim3(1), dim3(1), 0, s.get(), 30));
  ASSERT_EQ(cudaSuccess, cudaEventRecord(end, s.get()));
  EXPECT_EQ(cudaErrorNotReady, cudaEventElapsedTime(&ms, start, end));
  ASSERT_EQ(cudaSuccess, cudaEventSynchronize(end));
  ASSERT_EQ(cudaSuccess, cudaEventElapsedTime(&ms, start, end));
  // The kernel sleeps for at least 30 ms between the two records; the bound sits a tenth of a
  // millisecond lower to leave room for timer resolution. There is no upper bound, since a busy
  // machine may take longer.
  EXPECT_GE(ms, 29.9f);
  cudaEventDestroy(start);
  cudaEventDestroy(end);
  // Two calls above fail on purpose. Reading the last error resets it, so a later test that
  // expects cudaSuccess from cudaGetLastError does not pick up one of those failures.
  cudaGetLastError();
}

// Which call covers a failed launch on a blocking stream `failing`.
struct ReportingCall {
  const char* name;
  // Every entry takes both handles so that one test body can drive them all; each uses the stream,
  // the event or neither. The entries are lambdas without captures, which convert to this plain
  // function pointer.
  cudaError_t (*call)(cudaStream_t failing, cudaEvent_t after_failure);
};

class KernelErrors : public ::testing::TestWithParam<ReportingCall> {};

// The failing launch is queued behind a held kernel and followed by an event record. This lets the
// test check in turn that the error is absent at the launch, absent while the kernel is queued,
// not given to an unrelated stream, returned by the covering call, and gone afterwards.
TEST_P(KernelErrors, AreReportedOnceByTheSynchronisingCallThatCoversThem) {
  gpu::Stream failing, other;
  gpu::DeviceArray<int> release(1, 0), done(1, 0);
  cudaEvent_t after_failure;
  ASSERT_EQ(cudaSuccess, cudaEventCreate(&after_failure));
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(cudaSuccess,
            ravix_launch(hold_then_write, dim3(1), dim3(1), 0, failing.get(), release.get(), done.get(), 1));
  EXPECT_EQ(cudaSuccess, ravix_launch(deadlocks, dim3(1), dim3(64), 0, failing.get())) << "not by the launch";
  ASSERT_EQ(cudaSuccess, cudaEventRecord(after_failure, failing.get()));
  EXPECT_EQ(cudaSuccess, cudaGetLastError());
  // At this point the stream has unfinished work and no failure yet, so the query must say not
  // ready. In the stream_query case the same call later returns the error, once the kernel has
  // run.
  EXPECT_EQ(cudaErrorNotReady, cudaStreamQuery(failing.get())) << "not before the kernel ran";
  set_flag(release.get());
  // Querying an event reports no errors: wait with it until the failure ran.
  auto give_up = std::chrono::steady_clock::now() + kPatience;
  // The event was recorded after the deadlocking kernel, so its completion means that the failure
  // has happened. Polling the stream here instead would consume the error before the call under
  // test could return it.
  while (cudaEventQuery(after_failure) == cudaErrorNotReady && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(cudaSuccess, cudaEventQuery(after_failure));
  EXPECT_EQ(cudaSuccess, other.synchronize()) << "not by a stream the failure is not on";
  EXPECT_EQ(cudaErrorLaunchTimeout, GetParam().call(failing.get(), after_failure));
  // The covering call returns the error and also leaves it as the last error. Reading it here
  // clears it, and the device-wide synchronisation that follows must find nothing more to report.
  EXPECT_EQ(cudaErrorLaunchTimeout, cudaGetLastError());
  EXPECT_EQ(cudaSuccess, cudaDeviceSynchronize()) << "reported once";
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("kernel deadlocks deadlocked"));
  cudaEventDestroy(after_failure);
}

// The last two entries do not name the failing stream. They still cover it because it is a
// blocking stream: synchronising the legacy stream waits for it, and so does a synchronous copy,
// even one between two host variables.
INSTANTIATE_TEST_SUITE_P(
    Calls, KernelErrors,
    ::testing::Values(
        ReportingCall{"stream_synchronize", [](cudaStream_t s, cudaEvent_t) { return cudaStreamSynchronize(s); }},
        ReportingCall{"stream_query", [](cudaStream_t s, cudaEvent_t) { return cudaStreamQuery(s); }},
        ReportingCall{"event_synchronize", [](cudaStream_t, cudaEvent_t e) { return cudaEventSynchronize(e); }},
        ReportingCall{"device_synchronize", [](cudaStream_t, cudaEvent_t) { return cudaDeviceSynchronize(); }},
        ReportingCall{"legacy_stream_synchronize",
                      [](cudaStream_t, cudaEvent_t) { return cudaStreamSynchronize(nullptr); }},
        ReportingCall{"synchronous_copy",
                      [](cudaStream_t, cudaEvent_t) {
                        int from = 1, to = 0;
                        return cudaMemcpy(&to, &from, sizeof to, cudaMemcpyHostToHost);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Queues two copies of the same device value behind one held kernel. The first call must return
// while the kernel still waits, and the second must not return before its data has arrived.
TEST(Copies, IntoPageableMemoryAreCompleteOnReturnAndIntoPageLockedMemoryAreNot) {
  gpu::Stream s;
  gpu::DeviceArray<int> release(1, 0), out(1, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(hold_then_write, dim3(1), dim3(1), 0, s.get(), release.get(), out.get(), 5));
  int* page_locked = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMallocHost(reinterpret_cast<void**>(&page_locked), sizeof(int)));
  page_locked[0] = 0;
  ASSERT_EQ(cudaSuccess, cudaMemcpyAsync(page_locked, out.get(), sizeof(int), cudaMemcpyDeviceToHost, s.get()));
  EXPECT_EQ(cudaErrorNotReady, cudaStreamQuery(s.get())) << "returned before the kernel it follows ran";
  // Must precede the pageable copy. That call blocks until the stream reaches it, so with the flag
  // unset it would wait until the kernel gave up and then deliver -1 instead of 5.
  set_flag(release.get());
  int pageable = 0;
  ASSERT_EQ(cudaSuccess, cudaMemcpyAsync(&pageable, out.get(), sizeof(int), cudaMemcpyDeviceToHost, s.get()));
  EXPECT_EQ(pageable, 5) << "a copy into pageable memory is complete when the call returns";
  // The page-locked value may be read, and its buffer freed, only after the stream has finished,
  // since the copy is asynchronous.
  s.finish();
  EXPECT_EQ(page_locked[0], 5);
  EXPECT_EQ(cudaSuccess, cudaFreeHost(page_locked));
}

// The checking mode, in a child process that enables it: a copy into
// page-locked memory, then what the program does before it reads the copy.
struct CheckCase {
  const char* name;
  bool page_locked;
  // Runs between enqueuing the copy and reading its destination. `after_copy` is recorded behind
  // the copy on the same stream, so waiting for either handle covers it.
  void (*before_read)(cudaStream_t stream, cudaEvent_t after_copy);
  // True when the read must abort the child process, false when it must succeed without any
  // message.
  bool caught;
};

// Three stretches of 4096 bytes, or 3072 ints with 4-byte int. The element read later, number
// 1536, starts at byte 6144 and so lies in the middle stretch, away from both ends of the buffer.
constexpr size_t kCheckedInts = 3 * 4096 / sizeof(int);

// Body of the child process; it never returns to the test. A read that the checking mode stops
// ends in SIGABRT, a permitted read of the right value exits with 0, and a wrong value exits with
// 3, so stale data cannot pass as success.
[[noreturn]] void copy_then_read(const CheckCase& c) {
  setenv("RAVIX_HOSTGPU_CHECK_SYNC", "1", 1);
  int* source = nullptr;
  gpu::check_cuda(cudaMalloc(reinterpret_cast<void**>(&source), kCheckedInts * sizeof(int)), "cudaMalloc");
  // The set works on bytes, so each int becomes 0x11111111, the value compared at the exit.
  gpu::check_cuda(cudaMemset(source, 0x11, kCheckedInts * sizeof(int)), "cudaMemset");
  static std::vector<int> pageable(kCheckedInts);
  int* host = pageable.data();
  if (c.page_locked) gpu::check_cuda(cudaMallocHost(reinterpret_cast<void**>(&host), kCheckedInts * sizeof(int)), "host");
  cudaStream_t stream;
  cudaEvent_t after_copy;
  gpu::check_cuda(cudaStreamCreate(&stream), "cudaStreamCreate");
  gpu::check_cuda(cudaEventCreate(&after_copy), "cudaEventCreate");
  gpu::check_cuda(cudaMemcpyAsync(host, source, kCheckedInts * sizeof(int), cudaMemcpyDeviceToHost, stream), "copy");
  gpu::check_cuda(cudaEventRecord(after_copy, stream), "cudaEventRecord");
  c.before_read(stream, after_copy);
  // This is the access under test. The volatile cast makes the compiler perform the load here,
  // after before_read and before the clean-up calls.
  int value = static_cast<volatile int*>(host)[kCheckedInts / 2];
  cudaEventDestroy(after_copy);
  cudaStreamDestroy(stream);
  if (c.page_locked) cudaFreeHost(host);
  cudaFree(source);
  std::exit(value == 0x11111111 ? 0 : 3);
}

class CheckSync : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckSync, StopsAReadBeforeSynchronisingAndNothingElse) {
  // The threadsafe style starts the test binary afresh for the child instead of going on from a
  // fork of a process that may already have worker threads. The environment variable set in the
  // child does not reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A caught case needs both the signal and the message naming the address and the stream. The
  // other cases need exit code 0 and an empty stderr, so a spurious warning fails them too.
  if (GetParam().caught)
    EXPECT_EXIT(copy_then_read(GetParam()), ::testing::KilledBySignal(SIGABRT),
                "the program touched 0x[0-9a-f]+ before synchronising with the asynchronous copy into it on "
                "stream 0x[0-9a-f]+");
  else
    EXPECT_EXIT(copy_then_read(GetParam()), ::testing::ExitedWithCode(0), "^$");
}

// What counts is whether the program was told that the copy is done, not whether it is done.
// Sleeping for 100 ms is still caught, while a stream query that stops answering not ready is
// accepted as synchronisation, just like the three waiting calls.
INSTANTIATE_TEST_SUITE_P(
    Reads, CheckSync,
    ::testing::Values(
        CheckCase{"at_once", true, [](cudaStream_t, cudaEvent_t) {}, true},
        // The copy has long completed, but nothing told the program so.
        CheckCase{"after_the_copy_completed", true,
                  [](cudaStream_t, cudaEvent_t) { std::this_thread::sleep_for(100ms); }, true},
        CheckCase{"after_another_stream_synchronised", true,
                  [](cudaStream_t, cudaEvent_t) {
                    // This stream has no work of its own and is unrelated to the copy, so
                    // finishing it must not make the destination readable.
                    gpu::Stream other;
                    other.finish();
                  },
                  true},
        CheckCase{"after_stream_synchronize", true,
                  [](cudaStream_t s, cudaEvent_t) { gpu::check_cuda(cudaStreamSynchronize(s), "sync"); }, false},
        CheckCase{"after_event_synchronize", true,
                  [](cudaStream_t, cudaEvent_t e) { gpu::check_cuda(cudaEventSynchronize(e), "sync"); }, false},
        CheckCase{"after_device_synchronize", true,
                  [](cudaStream_t, cudaEvent_t) { gpu::check_cuda(cudaDeviceSynchronize(), "sync"); }, false},
        CheckCase{"after_stream_query_says_done", true,
                  [](cudaStream_t s, cudaEvent_t) {
                    while (cudaStreamQuery(s) == cudaErrorNotReady) std::this_thread::sleep_for(1ms);
                  },
                  false},
        CheckCase{"into_pageable_memory", false, [](cudaStream_t, cudaEvent_t) {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
