// Fractional delay filter: differential runs against the plain reference,
// worked examples, stream continuity across buffers, messages and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "delay_reference.h"
#include "device_array.h"
#include "ravix_cuda.h"
#include "tile_beams_data.h"

namespace {

struct DelayShape {
  uint32_t nchan;
  uint32_t nant;
  uint64_t ndat;
  uint32_t ntap;
};

void PrintTo(const DelayShape& s, std::ostream* os) {
  *os << s.nchan << " chan, " << s.nant << " ant, ndat " << s.ndat << ", ntap " << s.ntap;
}

// Host copies of one delay call's inputs.
struct DelayInputs {
  std::vector<int8_t> samples;
  std::vector<int8_t> overlap;
  std::vector<float> delays;
};

DelayInputs random_inputs(const DelayShape& s, uint32_t seed) {
  const uint64_t nsignal = uint64_t{s.nchan} * s.nant;
  return {random_codes(2 * nsignal * s.ndat, seed), random_codes(2 * nsignal * s.ntap, seed + 1),
          random_floats(nsignal, -2.5f, 2.5f, seed + 2)};
}

// Compares output codes. A GPU's sinf may differ from the host library's in
// the last bits, which can move a rounded code by one; the host build must
// match exactly.
void ExpectCodesMatch(const std::vector<int8_t>& actual, const std::vector<int8_t>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  size_t mismatches = 0;
  for (size_t n = 0; n < actual.size(); ++n) {
#ifdef RAVIX_REAL_CUDA
    const int difference = static_cast<int8_t>(static_cast<uint8_t>(actual[n] - expected[n]));
    const bool same = difference >= -1 && difference <= 1;
#else
    const bool same = actual[n] == expected[n];
#endif
    if (!same && ++mismatches <= 5) ADD_FAILURE() << "byte " << n << ": " << int{actual[n]} << " != " << int{expected[n]};
  }
  EXPECT_EQ(mismatches, 0u);
}

class DelayTest : public ::testing::Test {
 protected:
  // Runs the launcher on the given inputs and returns the output buffer.
  std::vector<int8_t> Run(const DelayShape& s, const DelayInputs& inputs) {
    gpu::DeviceArray<int8_t> in(inputs.samples);
    gpu::DeviceArray<int8_t> out(std::vector<int8_t>(inputs.samples.size(), 0x55));
    gpu::DeviceArray<int8_t> overlap(inputs.overlap);
    gpu::DeviceArray<float> delays(inputs.delays);
    ::testing::internal::CaptureStderr();
    const int status = ravix_input_delay_fractional(stream_.get(), in.get(), out.get(), overlap.get(), delays.get(),
                                                    in.bytes(), s.nchan, s.nant, s.ntap);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, cudaSuccess);
    stream_.finish();
    return out.download();
  }
  gpu::Stream stream_;
};

class DelayShapes : public DelayTest, public ::testing::WithParamInterface<DelayShape> {};

TEST_P(DelayShapes, MatchesReference) {
  const DelayShape s = GetParam();
  const DelayInputs inputs = random_inputs(s, 17 * s.ntap + s.nant);
  ExpectCodesMatch(Run(s, inputs),
                   reference_delay(inputs.samples, inputs.overlap, inputs.delays, s.nchan, s.nant, s.ndat, s.ntap));
}

// Odd and even ntap, several signals, ndat with and without a partial last
// block, and filters longer than a block's output (E > S), whose later blocks
// reach back before the buffer.
INSTANTIATE_TEST_SUITE_P(Shapes, DelayShapes,
                         ::testing::Values(DelayShape{1, 1, 1024, 1}, DelayShape{2, 3, 2000, 5},
                                           DelayShape{1, 2, 1500, 8}, DelayShape{3, 2, 700, 33},
                                           DelayShape{1, 1, 2040, 4}, DelayShape{1, 1, 3000, 515},
                                           DelayShape{2, 1, 1100, 700}, DelayShape{1, 1, 40, 1023}));

TEST_F(DelayTest, OneTapWithoutDelayCopiesTheInput) {
  const DelayShape s{2, 2, 1500, 1};
  DelayInputs inputs = random_inputs(s, 3);
  inputs.delays.assign(4, 0.0f);
  EXPECT_EQ(Run(s, inputs), inputs.samples);
}

TEST_F(DelayTest, OddTapsWithoutDelayShiftByHalfTheFilter) {
  const DelayShape s{1, 2, 1100, 5};
  DelayInputs inputs = random_inputs(s, 4);
  inputs.delays.assign(2, 0.0f);
  // sin(pi) in single precision is not 0: the off-centre taps are about 1e-8,
  // far too small to move a code.
  std::vector<int8_t> expected(inputs.samples.size());
  for (uint64_t signal = 0; signal < 2; ++signal) {
    for (uint64_t t = 0; t < s.ndat; ++t) {
      for (int part = 0; part < 2; ++part) {
        // Sample t - 2; times -2 and -1 are overlap elements 2 and 3 (E = 4).
        expected[2 * (signal * s.ndat + t) + part] =
            t >= 2 ? inputs.samples[2 * (signal * s.ndat + t - 2) + part]
                   : inputs.overlap[2 * (signal * s.ntap + t + 2) + part];
      }
    }
  }
  EXPECT_EQ(Run(s, inputs), expected);
}

TEST_F(DelayTest, TwoTapsAtHalfASampleAverageNeighbours) {
  EXPECT_EQ(reference_sinc_tap(0, 2, 0.5f), reference_sinc_tap(1, 2, 0.5f));
  EXPECT_NEAR(reference_sinc_tap(0, 2, 0.5f), 0.63662f, 1e-5f);
  // x(0..4) = (3, 1), (1, -3), (127, 127), (127, -128), (0, 0); the overlap
  // gives x(-2) = (0, 0) and x(-1) = (2, -2).
  const DelayInputs inputs{{3, 1, 1, -3, 127, 127, 127, -128, 0, 0}, {0, 0, 2, -2}, {0.5f}};
  // y(t) = 0.63662 (x(t - 2) + x(t - 1)), then floor(y + 0.5): y(4) has a
  // real part of 0.63662 * 254 = 161.7, which becomes 162 and wraps to -94.
  const std::vector<int8_t> expected{1, -1, 3, -1, 3, -1, 81, 79, -94, -1};
  EXPECT_EQ(Run(DelayShape{1, 1, 5, 2}, inputs), expected);
}

// Four taps at half a sample: about (-0.2122, 0.6366, 0.6366, -0.2122).
// y(4) = -0.2122 * -128 + 0.6366 * (127 + 127) - 0.2122 * -53 = 200.1, which
// rounds to 200 and is stored as the byte -56.
TEST_F(DelayTest, SumsBeyondABytesRangeWrap) {
  const DelayInputs inputs{{-128, 0, 127, 0, 127, 0, -53, 0, 0, 0}, std::vector<int8_t>(8, 0), {0.5f}};
  const std::vector<int8_t> out = Run(DelayShape{1, 1, 5, 4}, inputs);
  EXPECT_EQ(out[8], -56);
  EXPECT_EQ(out, reference_delay(inputs.samples, inputs.overlap, inputs.delays, 1, 1, 5, 4));
}

// A long stream cut into buffers, each signal's overlap slot refilled from
// the end of the previous buffer, gives the output of one long buffer.
class DelayContinuity : public DelayTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DelayContinuity, BuffersJoinSeamlessly) {
  const uint32_t ntap = GetParam();
  const uint32_t edge = 2 * (ntap / 2);
  const uint32_t nsignal = 2;
  const uint64_t piece = 600;
  const uint64_t pieces = 3;
  const DelayShape whole{1, nsignal, piece * pieces, ntap};
  const DelayInputs stream = random_inputs(whole, 40 + ntap);
  const std::vector<int8_t> joined_out = Run(whole, stream);

  DelayInputs part{std::vector<int8_t>(2 * nsignal * piece), stream.overlap, stream.delays};
  for (uint64_t p = 0; p < pieces; ++p) {
    for (uint64_t signal = 0; signal < nsignal; ++signal) {
      for (uint64_t j = 0; j < 2 * piece; ++j) {
        part.samples[2 * signal * piece + j] = stream.samples[2 * (signal * whole.ndat + p * piece) + j];
      }
    }
    const std::vector<int8_t> out = Run(DelayShape{1, nsignal, piece, ntap}, part);
    for (uint64_t signal = 0; signal < nsignal; ++signal) {
      for (uint64_t j = 0; j < 2 * piece; ++j) {
        ASSERT_EQ(out[2 * signal * piece + j], joined_out[2 * (signal * whole.ndat + p * piece) + j])
            << "piece " << p << " signal " << signal << " byte " << j;
      }
      // Element j of the next slot is the sample E - j before the next buffer.
      for (uint64_t j = 0; j < 2 * edge; ++j) {
        part.overlap[2 * signal * ntap + j] = part.samples[2 * (signal * piece + piece - edge) + j];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Taps, DelayContinuity, ::testing::Values(7u, 16u, 515u));

// Runs the launcher on tiny placeholder buffers and returns its status and
// standard error; used where the call is refused or fails to launch.
struct LaunchOutcome {
  int status;
  std::string messages;
};

LaunchOutcome launch_with(uint64_t bytes, uint32_t nchan, uint32_t nant, uint32_t ntap) {
  ::testing::internal::CaptureStderr();
  const int status = ravix_input_delay_fractional(nullptr, nullptr, nullptr, nullptr, nullptr, bytes, nchan, nant, ntap);
  // A refused launch stays the runtime's last error, as on a device, until
  // it is read: read it, so that the tests that follow in this process do
  // not see it as theirs.
  (void)cudaGetLastError();
  return {status, ::testing::internal::GetCapturedStderr()};
}

TEST_F(DelayTest, WritesThreeProgressLinesBeforeTheLaunch) {
  const DelayShape s{2, 1, 2000, 5};
  const DelayInputs inputs = random_inputs(s, 8);
  gpu::DeviceArray<int8_t> in(inputs.samples);
  gpu::DeviceArray<int8_t> out(inputs.samples.size());
  gpu::DeviceArray<int8_t> overlap(inputs.overlap);
  gpu::DeviceArray<float> delays(inputs.delays);
  ::testing::internal::CaptureStderr();
  // Three bytes beyond the last whole time sample are ignored.
  const int status = ravix_input_delay_fractional(stream_.get(), in.get(), out.get(), overlap.get(), delays.get(),
                                                  in.bytes() + 3, s.nchan, s.nant, s.ntap);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ravix_input_delay_fractional()\n"
            "ravix_input_delay: bytes=8003 ndat=2000\n"
            "ravix_input_delay: blocks.x=2, blocks.y=1, blocks.z=2\n");
  EXPECT_EQ(status, cudaSuccess);
  stream_.finish();
}

TEST(DelayLaunch, AnEmptyBufferFailsToLaunch) {
  const LaunchOutcome outcome = launch_with(1, 1, 1, 5);
  EXPECT_EQ(outcome.status, cudaErrorInvalidConfiguration);
  EXPECT_EQ(outcome.messages,
            "ravix_input_delay_fractional()\n"
            "ravix_input_delay: bytes=1 ndat=0\n"
            "ravix_input_delay: blocks.x=0, blocks.y=1, blocks.z=1\n");
}

// Counts that would divide by zero, give blocks with no output (ntap outside
// 1 to 1023) or overflow the kernel's 32-bit channel offsets are refused.
TEST(DelayLaunch, RefusesCountsItCannotLaunch) {
  for (const auto& [nchan, nant, ntap] : {std::tuple{0u, 1u, 5u}, {1u, 0u, 5u}, {1u, 1u, 0u}, {1u, 1u, 1024u},
                                           {1u, 1u, 2047u}}) {
    const LaunchOutcome outcome = launch_with(4096, nchan, nant, ntap);
    EXPECT_EQ(outcome.status, cudaErrorInvalidValue) << nchan << " " << nant << " " << ntap;
    EXPECT_EQ(outcome.messages, "ravix_input_delay_fractional()\n");
  }
  const LaunchOutcome outcome = launch_with(uint64_t{1} << 34, 1, 2, 5);
  EXPECT_EQ(outcome.status, cudaErrorInvalidValue);
  EXPECT_EQ(outcome.messages,
            "ravix_input_delay_fractional()\n"
            "ravix_input_delay: bytes=17179869184 ndat=4294967296\n");
}

}  // namespace
