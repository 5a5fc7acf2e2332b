// The x axis of each plot and the index range that a zoom selects.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "graftel.h"

namespace {

// The range starts at -7, which no test expects from create_xaxis, so a range it leaves alone can
// be told from one it sets.
struct Axis {
  std::vector<float> x;
  int64_t first = -7;
  int64_t end = -7;
};

struct Zoom {
  float tmin = 0.0f, tmax = FLT_MAX, fmin = 0.0f, fmax = FLT_MAX;
};

// Fills the m axis values with -1 beforehand, so that untouched ones show. The first channel,
// 1452, and the channel width, 0.5, are the same for every test.
Axis make_axis(const char *name, int plotnum, int64_t n, int64_t m, float tsamp, Zoom zoom = {}) {
  Axis axis;
  axis.x.assign(static_cast<size_t>(m), -1.0f);
  create_xaxis(name, plotnum, n, m, &axis.first, &axis.end, zoom.tmin, zoom.tmax, zoom.fmin,
               zoom.fmax, 1452.0f, 0.5f, tsamp, static_cast<int>(m), axis.x.data());
  return axis;
}

TEST(GraftelXaxis, BandpassDescendsFromChannelZeroAndIgnoresTheZoom) {
  const Axis axis = make_axis("mon.bp", 0, 4, 4, 0.001f, {0.5f, 1.0f, 10.0f, 20.0f});
  EXPECT_EQ(axis.x, (std::vector<float>{1452.0f, 1451.5f, 1451.0f, 1450.5f}));
  EXPECT_EQ(axis.first, 0);
  EXPECT_EQ(axis.end, 4);
}

// Sample i stands at (i + 1) * tsamp, so index 499 is the sample at 0.5 s.
TEST(GraftelXaxis, TimeAxisTruncatesTheZoomInSinglePrecisionAndClamps) {
  const Axis axis = make_axis("mon.ts", 0, 1000, 1000, 0.001f, {0.5f, 2.0f});
  EXPECT_FLOAT_EQ(axis.x.front(), 0.001f);
  EXPECT_FLOAT_EQ(axis.x.back(), 1.0f);
  EXPECT_EQ(axis.first, 499);  // 0.5 / 0.001 is 499.99997 in single precision
  EXPECT_EQ(axis.end, 1000);   // clamped from 1999
}

// This .dat name is still taken as a time series: the range is set rather than left at -7. The
// FLT_MAX end is cut to the 10 samples.
TEST(GraftelXaxis, OpenZoomCoversTheWholeSeries) {
  const Axis axis = make_axis("time1.dat", 0, 10, 10, 0.5f);
  EXPECT_EQ(axis.first, 0);
  EXPECT_EQ(axis.end, 10);
}

// 4.9 / 0.5 = 9.8 truncates to 9, the last of ten samples; the 5.0 of the next test gives 10, one
// past it.
TEST(GraftelXaxis, TimeZoomJustInsideTheDataPasses) {
  EXPECT_EQ(make_axis("mon.ts", 0, 10, 10, 0.5f, {4.9f, 100.0f}).first, 9);
}

TEST(GraftelXaxisDeathTest, TimeZoomStartingAtTheEndOfTheDataExits) {
  EXPECT_EXIT(make_axis("mon.ts", 0, 10, 10, 0.5f, {5.0f, 100.0f}), ::testing::ExitedWithCode(254),
              "");
}

// 40 / 19.53125 = 2.05 and 100 / 19.53125 = 5.12 truncate to 2 and 5.
TEST(GraftelXaxis, FrequencyAxisStepsByTheSpectralResolution) {
  const Axis axis = make_axis("mon.ts", 1, 1000, 40, 0.0001f, {0.0f, FLT_MAX, 40.0f, 100.0f});
  EXPECT_FLOAT_EQ(axis.x[0], 19.53125f);  // 1 / (512 * 0.0001 s)
  EXPECT_FLOAT_EQ(axis.x[1], 39.0625f);
  EXPECT_EQ(axis.first, 2);
  EXPECT_EQ(axis.end, 5);
}

// Bin 8 is the highest start accepted here, one lower than on a time axis of the same length.
TEST(GraftelXaxisDeathTest, FrequencyZoomAtTheLastValueButOneExits) {
  // df = 19.53125 Hz, m = 10: a start at bin 9 = m - 1 is already too high.
  const Zoom zoom{0.0f, FLT_MAX, 9 * 19.53125f, FLT_MAX};
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        make_axis("mon.ts", 1, 1000, 10, 0.0001f, zoom);
      },
      ::testing::ExitedWithCode(254), "");
  EXPECT_EQ(make_axis("mon.ts", 1, 1000, 10, 0.0001f, {0.0f, FLT_MAX, 8 * 19.53125f, FLT_MAX}).first, 8);
}

// A time series has an axis for plots 0 and 1 only.
TEST(GraftelXaxis, OtherPlotNumberOfATimeSeriesWritesNothing) {
  const Axis axis = make_axis("mon.ts", 2, 10, 3, 0.5f);
  EXPECT_EQ(axis.x, (std::vector<float>{-1.0f, -1.0f, -1.0f}));
  EXPECT_EQ(axis.first, -7);
}

// The directory's .ts must not make this a time series: the file's own name decides. Values count
// from 1, and the range stays as the caller set it.
TEST(GraftelXaxis, UnknownNameGetsUnitaryValuesAndKeepsTheRange) {
  testing::internal::CaptureStdout();
  const Axis axis = make_axis("data.ts/levels.dat", 0, 3, 3, 0.5f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Not a recognized file name! Creating a standard X-axis array with 3 unitary values \n");
  EXPECT_EQ(axis.x, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(axis.first, -7);
  EXPECT_EQ(axis.end, -7);
}

}  // namespace
