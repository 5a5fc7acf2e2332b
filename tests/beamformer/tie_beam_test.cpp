// Tied-array beam: reference comparison over shapes and worked examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"
#include "tie_beam_reference.h"
#include "tile_beams_data.h"

// Bit-for-bit equality of complex outputs (found by argument-dependent lookup).
inline bool operator==(const float2& a, const float2& b) { return a.x == b.x && a.y == b.y; }

namespace {

class TieBeamTest : public ::testing::Test {
 protected:
  // Runs the launcher; outputs not written keep the value (-7, -7).
  std::vector<float2> Run(const std::vector<int8_t>& samples, const std::vector<float2>& phasors) {
    const uint32_t nant = static_cast<uint32_t>(phasors.size());
    gpu::DeviceArray<int8_t> in(samples);
    gpu::DeviceArray<float2> table(phasors);
    gpu::DeviceArray<float2> out(std::vector<float2>(samples.size() / (2 * nant), float2{-7.0f, -7.0f}));
    EXPECT_EQ(ravix_tie_beam(stream_.get(), in.get(), out.get(), table.get(), in.bytes(), nant), cudaSuccess);
    stream_.finish();
    return out.download();
  }
  gpu::Stream stream_;
};

struct TieShape {
  uint32_t nant;
  uint64_t ndat;
};

class TieBeamShapes : public TieBeamTest, public ::testing::WithParamInterface<TieShape> {};

TEST_P(TieBeamShapes, MatchesReference) {
  const TieShape s = GetParam();
  const std::vector<int8_t> samples = random_codes(2 * s.nant * s.ndat, s.nant);
  const std::vector<float> parts = random_floats(2 * s.nant, -1.5f, 1.5f, s.nant + 1);
  std::vector<float2> phasors(s.nant);
  for (uint32_t a = 0; a < s.nant; ++a) phasors[a] = float2{parts[2 * a], parts[2 * a + 1]};
  EXPECT_EQ(Run(samples, phasors), reference_tie_beam(samples, phasors, s.ndat, s.nant));
}

// One and several blocks, a partial last block (1500: the second block's
// threads 476 and up write nothing), odd counts.
INSTANTIATE_TEST_SUITE_P(Shapes, TieBeamShapes,
                         ::testing::Values(TieShape{1, 1024}, TieShape{2, 1500}, TieShape{5, 333}, TieShape{16, 2049}));

TEST_F(TieBeamTest, UnitPhasorCopiesAndPhasorOfIRotates) {
  const std::vector<int8_t> samples{3, 5, -128, 127};
  EXPECT_EQ(Run(samples, {float2{1, 0}}), (std::vector<float2>{{3, 5}, {-128, 127}}));
  EXPECT_EQ(Run(samples, {float2{0, 1}}), (std::vector<float2>{{-5, 3}, {-127, -128}}));
}

TEST_F(TieBeamTest, HalfPhasorsAverageTwoAntennas) {
  // Antenna 0: (3, 5), (0, -1); antenna 1: (1, -2), (7, 8).
  const std::vector<int8_t> samples{3, 5, 0, -1, 1, -2, 7, 8};
  EXPECT_EQ(Run(samples, {float2{0.5f, 0}, float2{0.5f, 0}}), (std::vector<float2>{{2, 1.5f}, {3.5f, 3.5f}}));
}

TEST_F(TieBeamTest, NoSamplesFailsToLaunch) {
  EXPECT_EQ(ravix_tie_beam(stream_.get(), nullptr, nullptr, nullptr, 1, 1), cudaErrorInvalidConfiguration);
  EXPECT_EQ(ravix_tie_beam(stream_.get(), nullptr, nullptr, nullptr, 1024, 0), cudaErrorInvalidValue);
  // The refused launch stays the runtime's last error, as on a device, until
  // it is read: read it, so that the tests that follow in this process do not
  // see it as theirs.
  (void)cudaGetLastError();
}

}  // namespace
