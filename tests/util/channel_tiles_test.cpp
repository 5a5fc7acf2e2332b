// The tiles that convert a channelisation block between its 8-bit codes and
// one signal per antenna, each width this processor runs, against plain
// loops written from the definitions: code + 0.5 on the way in, and
// floor(value / npt - 0.5) modulo 256 on the way out.
#include "channel_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using ravix::Tiles;

// Antenna counts that end in every kind of tile (eights, a four, a two, a
// lone antenna), and point counts that are powers of two (scaled through
// the reciprocal) or not (divided), multiples of 4 or only of 2.
const unsigned kAntennas[] = {2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 22};
const unsigned kPoints[] = {2, 4, 6, 8, 12, 64, 100};

// Signals rows have padding past npt, which the tiles must leave alone.
uint64_t row_of(unsigned npt) { return npt + 6; }
constexpr float kPadding = -7777.0f;

int8_t plain_code(float value, unsigned npt) {
  const float level = value / static_cast<float>(npt);
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<int>(std::floor(double{level} - 0.5)) & 0xff));
}

// Values whose levels are random, exactly half-way between integers (where
// the floor is easiest to get wrong), or one unit in the last place either
// side of half-way.
std::vector<float> spectra_with_ties(unsigned nant, unsigned npt, std::mt19937 &rng) {
  std::uniform_real_distribution<float> level(-181.0f, 181.0f);
  std::uniform_int_distribution<int> whole(-181, 180);
  std::uniform_int_distribution<int> kind(0, 3);
  const uint64_t row = row_of(npt);
  std::vector<float> spectra(2 * nant * row, kPadding);
  for (unsigned a = 0; a < nant; ++a)
    for (unsigned i = 0; i < 2 * npt; ++i) {
      const float tie = (static_cast<float>(whole(rng)) + 0.5f) * static_cast<float>(npt);
      const int k = kind(rng);
      spectra[2 * a * row + i] = k == 0   ? level(rng) * static_cast<float>(npt)
                                 : k == 1 ? tie
                                 : k == 2 ? std::nextafter(tie, -INFINITY)
                                          : std::nextafter(tie, INFINITY);
    }
  return spectra;
}

class ChannelTiles : public ::testing::TestWithParam<Tiles> {
 protected:
  void SetUp() override {
    if (GetParam() == Tiles::EightFloats && !ravix::runs_eight_float_tiles())
      GTEST_SKIP() << "this processor or build has no eight-float (AVX2) tiles";
  }
};

TEST_P(ChannelTiles, CodesBecomeSignalsOfCodePlusHalfAndPaddingStays) {
  std::mt19937 rng(11);
  int shapes = 0;
  for (unsigned nant : kAntennas)
    for (unsigned npt : kPoints) {
      if (!ravix::converts_in_tiles(nant, npt, GetParam())) continue;
      ++shapes;
      std::vector<int8_t> codes(2 * nant * npt);
      for (int8_t &c : codes) c = static_cast<int8_t>(rng() >> 24);
      const uint64_t row = row_of(npt);
      std::vector<float> signals(2 * nant * row, kPadding);
      ravix::codes_to_signals(signals.data(), row, codes.data(), nant, npt, GetParam());
      size_t wrong = 0;
      for (unsigned a = 0; a < nant; ++a)
        for (uint64_t i = 0; i < 2 * row; ++i) {
          const float expected =
              i < 2 * npt ? static_cast<float>(codes[2 * ((i / 2) * nant + a) + i % 2]) + 0.5f : kPadding;
          wrong += signals[2 * a * row + i] != expected;
        }
      EXPECT_EQ(wrong, 0u) << "nant " << nant << " npt " << npt;
    }
  EXPECT_GT(shapes, 40);
}

TEST_P(ChannelTiles, SpectraBecomeTheFlooredLevelsModulo256) {
  std::mt19937 rng(12);
  for (unsigned nant : kAntennas)
    for (unsigned npt : kPoints) {
      if (!ravix::converts_in_tiles(nant, npt, GetParam())) continue;
      const std::vector<float> spectra = spectra_with_ties(nant, npt, rng);
      const uint64_t row = row_of(npt);
      // One extra row of codes after the block, which must stay untouched.
      std::vector<int8_t> codes(2 * nant * (npt + 1), 99);
      ravix::spectra_to_codes(codes.data(), spectra.data(), row, nant, npt, GetParam());
      size_t wrong = 0;
      for (unsigned m = 0; m < npt; ++m)
        for (unsigned a = 0; a < nant; ++a)
          for (unsigned part = 0; part < 2; ++part)
            wrong += codes[2 * (m * nant + a) + part] != plain_code(spectra[2 * (a * row + m) + part], npt);
      for (size_t i = 2 * nant * npt; i < codes.size(); ++i) wrong += codes[i] != 99;
      EXPECT_EQ(wrong, 0u) << "nant " << nant << " npt " << npt;
    }
}

TEST(ChannelTilesShape, OneAntennaAndOddLengthsAreNotTiledLengthsOfTwoOnlyInFourFloatTiles) {
  for (Tiles tiles : {Tiles::FourFloats, Tiles::EightFloats}) {
    EXPECT_FALSE(ravix::converts_in_tiles(1, 64, tiles));
    EXPECT_FALSE(ravix::converts_in_tiles(6, 7, tiles));
  }
  EXPECT_FALSE(ravix::converts_in_tiles(6, 6, Tiles::EightFloats));
  EXPECT_EQ(ravix::widest_tiles(6, 6), Tiles::FourFloats);
  EXPECT_EQ(ravix::widest_tiles(6, 8),
            ravix::runs_eight_float_tiles() ? Tiles::EightFloats : Tiles::FourFloats);
}

INSTANTIATE_TEST_SUITE_P(Widths, ChannelTiles, ::testing::Values(Tiles::FourFloats, Tiles::EightFloats),
                         [](const ::testing::TestParamInfo<Tiles> &info) {
                           return info.param == Tiles::FourFloats ? "FourFloats" : "EightFloats";
                         });

}  // namespace
