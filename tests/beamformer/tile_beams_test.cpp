// Fan-beam launchers: reference comparison over shapes, worked examples,
// warnings and launch failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"
#include "tile_beams_data.h"
#include "tile_beams_family_kernels.h"
#include "tile_beams_reference.h"
#include "tile_beams_shapes.h"

namespace {

constexpr float kUnwritten = -7.0f;

struct FanShape {
  uint32_t nant;
  uint32_t nbeam;
  uint64_t ndat;
};

void PrintTo(const FanShape& s, std::ostream* os) {
  *os << s.nant << " ant, " << s.nbeam << " beams, ndat " << s.ndat;
}

// Outcome of one launcher call: its status, standard error and output.
struct FanRun {
  int status;
  std::string messages;
  std::vector<float> out;
};

// A launch refused on purpose stays the runtime's last error, as on a
// device, until it is read: read it, so that the checks of the tests that
// follow in this process do not report it as theirs.
void clear_refused_launch_error() { (void)cudaGetLastError(); }

class TileBeamsTest : public ::testing::Test {
 protected:
  FanRun Precomp(const std::vector<int8_t>& samples, const std::vector<float>& phasors, uint32_t nbeam,
                 uint32_t nant) {
    const uint64_t ndat = samples.size() / (2 * nant);
    gpu::DeviceArray<int8_t> in(samples);
    gpu::DeviceArray<float> table(phasors);
    gpu::DeviceArray<float> out(std::vector<float>(nbeam * (ndat / 512), kUnwritten));
    ::testing::internal::CaptureStderr();
    const int status =
        ravix_tile_beams_precomp(stream_.get(), in.get(), out.get(), table.get(), in.bytes(), nbeam, nant);
    std::string messages = ::testing::internal::GetCapturedStderr();
    // Some launches fail on purpose: only the work that was queued must succeed.
    EXPECT_EQ(stream_.synchronize(), cudaSuccess);
    clear_refused_launch_error();
    return {status, messages, out.download()};
  }

  FanRun Fixed(const std::vector<int8_t>& samples, uint32_t nbeam, uint32_t nant) {
    const uint64_t ndat = samples.size() / (2 * nant);
    gpu::DeviceArray<int8_t> in(samples);
    gpu::DeviceArray<float> beam_values(random_floats(nbeam, -1.0f, 1.0f, 5));
    gpu::DeviceArray<float> antenna_values(random_floats(nant, -1.0f, 1.0f, 6));
    gpu::DeviceArray<float> out(std::vector<float>(nbeam * (ndat / 32), kUnwritten));
    ::testing::internal::CaptureStderr();
    const int status = ravix_tile_beams(stream_.get(), in.get(), out.get(), beam_values.get(), antenna_values.get(),
                                        in.bytes(), nbeam, nant);
    std::string messages = ::testing::internal::GetCapturedStderr();
    // Some launches fail on purpose: only the work that was queued must succeed.
    EXPECT_EQ(stream_.synchronize(), cudaSuccess);
    clear_refused_launch_error();
    return {status, messages, out.download()};
  }
  gpu::Stream stream_;
};

// Sample (re, im) at every time of every antenna.
std::vector<int8_t> constant_samples(uint32_t nant, uint64_t ndat, int8_t re, int8_t im) {
  std::vector<int8_t> samples(2 * nant * ndat);
  for (size_t n = 0; n < samples.size(); n += 2) {
    samples[n] = re;
    samples[n + 1] = im;
  }
  return samples;
}

// Precomputed phasor table with phasor (c, d) for every beam and antenna.
std::vector<float> constant_phasors(uint32_t nbeam, uint32_t nant, float c, float d) {
  std::vector<float> phasors(2 * nbeam * nant, c);
  std::fill(phasors.begin() + nbeam * nant, phasors.end(), d);
  return phasors;
}

class PrecompShapes : public TileBeamsTest, public ::testing::WithParamInterface<FanShape> {};

TEST_P(PrecompShapes, MatchesReference) {
  const FanShape s = GetParam();
  const std::vector<int8_t> samples = random_codes(2 * s.nant * s.ndat, s.nant * 100 + s.nbeam);
  const std::vector<float> phasors = random_floats(2 * s.nbeam * s.nant, -1.0f, 1.0f, s.nbeam);
  const FanRun run = Precomp(samples, phasors, s.nbeam, s.nant);
  ASSERT_EQ(run.status, cudaSuccess);
  std::vector<float> expected(run.out.size(), kUnwritten);
  reference_tile_beams_precomp(BeamInput{samples, s.ndat, s.nant}, phasors, s.nbeam, expected);
  EXPECT_EQ(run.out, expected);
}

// Beam counts that are and are not multiples of 8; ndat 3000 leaves a tail
// shorter than a block and a fifth output per beam that is not written.
INSTANTIATE_TEST_SUITE_P(Shapes, PrecompShapes,
                         ::testing::Values(FanShape{1, 8, 2048}, FanShape{3, 5, 4096}, FanShape{4, 13, 2048},
                                           FanShape{2, 16, 3000}, FanShape{7, 1, 2048}));

TEST_F(TileBeamsTest, PrecompOneAntennaOfUnitSamplesGives512) {
  const FanRun run = Precomp(constant_samples(1, 4096, 1, 0), constant_phasors(3, 1, 1.0f, 0.0f), 3, 1);
  ASSERT_EQ(run.status, cudaSuccess);
  EXPECT_EQ(run.out, std::vector<float>(3 * 8, 512.0f));
  EXPECT_EQ(run.messages, "");
}

TEST_F(TileBeamsTest, PrecompOpposedPhasorsCancel) {
  std::vector<float> phasors = constant_phasors(2, 2, 1.0f, 0.0f);
  phasors[1] = -1.0f;  // beam 0, antenna 1
  phasors[3] = -1.0f;  // beam 1, antenna 1
  const FanRun run = Precomp(constant_samples(2, 2048, 5, -3), phasors, 2, 2);
  ASSERT_EQ(run.status, cudaSuccess);
  EXPECT_EQ(run.out, std::vector<float>(2 * 4, 0.0f));
}

TEST_F(TileBeamsTest, PrecompPhasorOfIKeepsEveryPower) {
  const std::vector<int8_t> samples = random_codes(2 * 3 * 2048, 9);
  const FanRun one = Precomp(samples, constant_phasors(9, 3, 1.0f, 0.0f), 9, 3);
  const FanRun i = Precomp(samples, constant_phasors(9, 3, 0.0f, 1.0f), 9, 3);
  EXPECT_EQ(one.out, i.out);
}

// ndat 4096: output e of a beam holds block e / 4, half-block (e / 2) % 2,
// parity e % 2. A single sample (3, 4) lands in exactly one output as 25.
TEST_F(TileBeamsTest, PrecompOutputsFollowBlockHalfAndParity) {
  for (const auto& [t, index] : {std::pair{0, 0}, {5, 1}, {1023, 1}, {1024, 2}, {2047, 3}, {2048, 4}, {4095, 7}}) {
    std::vector<int8_t> samples(2 * 4096, 0);
    samples[2 * t] = 3;
    samples[2 * t + 1] = 4;
    const FanRun run = Precomp(samples, constant_phasors(1, 1, 1.0f, 0.0f), 1, 1);
    std::vector<float> expected(8, 0.0f);
    expected[index] = 25.0f;
    EXPECT_EQ(run.out, expected) << "sample " << t;
  }
}

TEST_F(TileBeamsTest, PrecompWarnsAndSkipsTheTail) {
  const FanRun run = Precomp(constant_samples(1, 3000, 1, 0), constant_phasors(2, 1, 1.0f, 0.0f), 2, 1);
  EXPECT_EQ(run.status, cudaSuccess);
  EXPECT_EQ(run.messages, "WARNING: ndat not divisible by 2048\n");
  EXPECT_EQ(run.out, (std::vector<float>{512, 512, 512, 512, kUnwritten, 512, 512, 512, 512, kUnwritten}));
}

TEST_F(TileBeamsTest, PrecompWithLessThanOneBlockFailsToLaunch) {
  const FanRun run = Precomp(constant_samples(1, 2047, 1, 0), constant_phasors(1, 1, 1.0f, 0.0f), 1, 1);
  EXPECT_EQ(run.status, cudaErrorInvalidConfiguration);
  EXPECT_EQ(run.messages, "WARNING: ndat not divisible by 2048\n");
}

// 2048 + 64 * nant bytes of shared memory: 800 antennas exceed a block's 48 KiB.
TEST_F(TileBeamsTest, PrecompBeyondSharedMemoryFailsToLaunch) {
  const int status = ravix_tile_beams_precomp(stream_.get(), nullptr, nullptr, nullptr, 2 * 800 * 2048, 8, 800);
  EXPECT_NE(status, cudaSuccess);
#ifndef RAVIX_REAL_CUDA
  EXPECT_EQ(status, cudaErrorInvalidValue);
#endif
  clear_refused_launch_error();
}

TEST(TileBeamsLaunch, RefusesNoAntennasAndCountsBeyond32Bits) {
  EXPECT_EQ(ravix_tile_beams_precomp(nullptr, nullptr, nullptr, nullptr, 4096, 8, 0), cudaErrorInvalidValue);
  EXPECT_EQ(ravix_tile_beams(nullptr, nullptr, nullptr, nullptr, nullptr, 4096, 8, 0), cudaErrorInvalidValue);
  EXPECT_EQ(ravix_tile_beams_precomp(nullptr, nullptr, nullptr, nullptr, uint64_t{1} << 34, 8, 1),
            cudaErrorInvalidValue);
  clear_refused_launch_error();
}

// Both kernels read two samples of one antenna as one 32-bit word. An odd
// ndat puts every other antenna's row across words, and input at an address
// that is not a multiple of 4 (the slice of an odd channel of an FST buffer
// whose nant x ndat is odd, or an odd offset of the caller's) faults on a
// device: both are refused with a message, and nothing is written.
struct UnreadableCase {
  const char* name;
  bool precomp;
  uint32_t nant;
  uint64_t ndat;
  size_t offset;  // bytes before the launcher's input
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableInput : public TileBeamsTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableInput, IsRefusedWithAMessage) {
  const UnreadableCase c = GetParam();
  const uint32_t nbeam = 4;
  const uint64_t bytes = 2 * c.nant * c.ndat;
  gpu::DeviceArray<int8_t> in(random_codes(c.offset + bytes, 3));
  gpu::DeviceArray<float> table(constant_phasors(nbeam, c.nant, 1.0f, 0.0f));
  gpu::DeviceArray<float> out(std::vector<float>(64, kUnwritten));
  const void* start = in.get() + c.offset;
  ::testing::internal::CaptureStderr();
  const int status = c.precomp ? ravix_tile_beams_precomp(stream_.get(), start, out.get(), table.get(), bytes, nbeam,
                                                          c.nant)
                               : ravix_tile_beams(stream_.get(), start, out.get(), table.get(), table.get(), bytes,
                                                  nbeam, c.nant);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  stream_.finish();
  EXPECT_EQ(status, cudaErrorInvalidValue);
  EXPECT_NE(messages.find(c.precomp ? "ERROR: ravix_tile_beams_precomp: " : "ERROR: ravix_tile_beams: "),
            std::string::npos)
      << messages;
  EXPECT_EQ(out.download(), std::vector<float>(64, kUnwritten));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableInput,
                         ::testing::Values(UnreadableCase{"precomp_odd_ndat", true, 1, 2049, 0},
                                           UnreadableCase{"precomp_odd_channel_of_odd_slices", true, 3, 2049,
                                                          2 * 3 * 2049},
                                           UnreadableCase{"precomp_misaligned", true, 1, 2048, 2},
                                           UnreadableCase{"fixed_odd_ndat", false, 2, 33, 0},
                                           UnreadableCase{"fixed_misaligned", false, 2, 32, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class FixedShapes : public TileBeamsTest, public ::testing::WithParamInterface<FanShape> {};

TEST_P(FixedShapes, MatchesReference) {
  const FanShape s = GetParam();
  const std::vector<int8_t> samples = random_codes(2 * s.nant * s.ndat, s.nant * 10 + s.nbeam);
  const FanRun run = Fixed(samples, s.nbeam, s.nant);
  ASSERT_EQ(run.status, cudaSuccess);
  std::vector<float> expected(run.out.size(), kUnwritten);
  reference_tile_beams_32(BeamInput{samples, s.ndat, s.nant}, s.nbeam, expected);
  EXPECT_EQ(run.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FixedShapes,
                         ::testing::Values(FanShape{2, 5, 64}, FanShape{3, 40, 100}, FanShape{1, 1024, 32},
                                           FanShape{33, 9, 96}, FanShape{2, 1030, 64}));

// Launched directly in a block of 48 threads (a whole warp and a short one):
// the beams the block has are formed, those beyond it are not.
TEST_F(TileBeamsTest, FixedKernelFormsTheBeamsOfAShortLastWarp) {
  constexpr uint32_t nant = 2, nbeam = 60, threads = 48, nblocks = 3;
  const std::vector<int8_t> samples = random_codes(2 * nant * 32 * nblocks, 21);
  gpu::DeviceArray<int8_t> in(samples);
  gpu::DeviceArray<float> out(std::vector<float>(nbeam * nblocks, kUnwritten));
  ASSERT_EQ(ravix_launch(tile_beams_kernel_32, dim3(nblocks), dim3(threads), kFixedPhasorShape.shared_bytes(nant),
                         nullptr, reinterpret_cast<const uint32_t*>(in.get()), out.get(), nullptr, nullptr, nbeam,
                         32 * nblocks, nant),
            cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<float> expected(out.count(), kUnwritten);
  reference_tile_beams_32(BeamInput{samples, 32 * nblocks, nant}, nbeam, expected);
  for (uint32_t b = 0; b < nblocks; ++b)
    for (uint32_t n = threads; n < nbeam; ++n) expected[b * nbeam + n] = kUnwritten;
  EXPECT_EQ(out.download(), expected);
}

TEST_F(TileBeamsTest, FixedPhasorOnUnitSamplesGives32RootsOf52) {
  const FanRun run = Fixed(constant_samples(2, 64, 1, 0), 3, 2);
  ASSERT_EQ(run.out.size(), 6u);
  for (float value : run.out) EXPECT_NEAR(value, 32 * std::sqrt(52.0), 1e-3);
}

TEST_F(TileBeamsTest, FixedWarnsAndUsesWholeBlocks) {
  std::vector<int8_t> samples = random_codes(2 * 100, 12);
  const FanRun run = Fixed(samples, 4, 1);
  EXPECT_EQ(run.messages, "WARNING: ndat not divisible by 32\n");
  // Samples 96 to 99 are not used.
  for (size_t n = 2 * 96; n < samples.size(); ++n) samples[n] = 100;
  EXPECT_EQ(Fixed(samples, 4, 1).out, run.out);
}

TEST_F(TileBeamsTest, FixedWithLessThanOneBlockFailsToLaunch) {
  const FanRun run = Fixed(random_codes(2 * 31, 1), 4, 1);
  EXPECT_EQ(run.status, cudaErrorInvalidConfiguration);
  EXPECT_EQ(run.messages, "WARNING: ndat not divisible by 32\n");
}

}  // namespace
