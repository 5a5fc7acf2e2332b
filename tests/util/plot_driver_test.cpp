// The plot driver's waterfall rows against sums written from the layout of
// the voltages: TFS order, real byte first, power re^2 + im^2.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "plot_driver.h"

namespace {

// The buffer for a shape holds rows * per_row * nchan * nant * 2 bytes. The selected ant is an
// index, so it must stay below nant.
struct Shape {
  uint32_t nchan, nant, ant;
  uint64_t rows, per_row;
};

void PrintTo(const Shape &s, std::ostream *os) {
  *os << s.nchan << "ch " << s.nant << "ant ant" << s.ant << " " << s.rows << "x" << s.per_row;
}

class PlotDriverRows : public ::testing::TestWithParam<Shape> {};

// Voltages whose every byte differs from its neighbours, extremes included.
std::vector<int8_t> voltages(uint64_t bytes) {
  std::vector<int8_t> v(bytes);
  // Because 97 is odd, 256 bytes in a row take each value once, so buffers of that length include
  // -128 and 127. The first two bytes are -117 and -20.
  for (uint64_t i = 0; i < bytes; ++i) v[i] = static_cast<int8_t>(static_cast<int>((i * 97 + 11) % 256) - 128);
  return v;
}

TEST_P(PlotDriverRows, EachRowSumsItsSamplesOfTheSelectedAntenna) {
  const Shape s = GetParam();
  ravix_util_t ctx = ravix_util::plot_context(s.nchan, s.nant, 16);
  // The context starts at antenna zero, so the selection has to follow its creation and come
  // before the summing.
  ctx.ant = s.ant;
  const std::vector<int8_t> tfs = voltages(s.rows * s.per_row * s.nchan * s.nant * 2);

  const std::vector<float> tf = ravix_util::summed_spectra(tfs.data(), s.rows, s.per_row, ctx);
  const std::vector<float> ft = ravix_util::waterfall_ft(tf, s.rows, ctx);

  ASSERT_EQ(tf.size(), s.rows * s.nchan);
  ASSERT_EQ(ft.size(), tf.size());
  for (uint64_t r = 0; r < s.rows; ++r)
    for (uint32_t c = 0; c < s.nchan; ++c) {
      // The largest case adds 100 samples of at most 2 * 128^2, or 3276800, and a float holds
      // whole numbers exactly up to 2^24. That allows comparison without a tolerance.
      int64_t want = 0;  // exact: the sums stay far below 2^24
      for (uint64_t t = r * s.per_row; t < (r + 1) * s.per_row; ++t) {
        // For 4 channels and 3 antennas, sample 1, channel 2, antenna 2 gives ((1 * 4 + 2) * 3 +
        // 2) * 2 = 40, so its two parts are bytes 40 and 41.
        const uint64_t at = ((t * s.nchan + c) * s.nant + s.ant) * 2;
        want += tfs[at] * tfs[at] + tfs[at + 1] * tfs[at + 1];
      }
      EXPECT_EQ(tf[r * s.nchan + c], static_cast<float>(want)) << "row " << r << " channel " << c;
      // The second result is the transpose: channels are the outer index and rows the inner one.
      EXPECT_EQ(ft[c * s.rows + r], static_cast<float>(want)) << "row " << r << " channel " << c;
    }
}

// Rows and channels differ in number in the larger shapes, so swapped indices would show up.
INSTANTIATE_TEST_SUITE_P(Shapes, PlotDriverRows,
                         ::testing::Values(Shape{1, 1, 0, 1, 1}, Shape{4, 3, 2, 5, 7}, Shape{7, 2, 1, 3, 16},
                                           Shape{3, 2, 0, 1, 100}));

TEST(PlotDriverContext, StartsFromAllChannelsAntennaZeroAndNoLockMarkers) {
  const ravix_util_t ctx = ravix_util::plot_context(6, 4, 32);
  EXPECT_EQ(ctx.nchan, 6u);
  EXPECT_EQ(ctx.nant, 4u);
  EXPECT_EQ(ctx.ndim, 2u);
  EXPECT_EQ(ctx.nbin, 32u);
  // A negative start stands for all channels, as the histogram title shows.
  EXPECT_EQ(ctx.chan_start, -1);
  EXPECT_EQ(ctx.chan_end, 5u);
  EXPECT_EQ(ctx.ant, 0u);
  // The plots draw their lock markers when these flags are 0.
  EXPECT_EQ(ctx.locked, 1);
  EXPECT_EQ(ctx.lock_stable, 1);
}

}  // namespace
