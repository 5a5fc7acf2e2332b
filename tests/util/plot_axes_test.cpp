// Plots against frequency and time: the world coordinates, ranges and
// labels that the axes variants of the voltage plots draw, recorded by the
// stand-in for the plotting library.
#include "support/cpg_recorder.h"
#include "ravix_util.h"
#include "util/util_test_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using ::testing::ElementsAreArray;

namespace {

class UtilPlotAxes : public ::testing::Test {
 protected:
  void SetUp() override { reset_cpg_recorder(); }
  ravix_util_t ctx = test_context(4, 1);
};

struct ChannelAxisCase {
  const char *name;
  ravix_plot_axes_t axes;
  std::string window, label;
  std::vector<float> x;  // where channels 0 to 3 are drawn
};

std::ostream &operator<<(std::ostream &os, const ChannelAxisCase &c) { return os << c.name; }

class UtilPlotChannelAxis : public UtilPlotAxes, public ::testing::WithParamInterface<ChannelAxisCase> {};

// Channel c is drawn at the lower edge of its band; the axis always rises,
// so a lower sideband runs from right to left.
TEST_P(UtilPlotChannelAxis, BandpassAgainstFrequency) {
  float power[4] = {1, 2, 3, 4};
  ravix_plot_bandpass_axes(power, &ctx, &GetParam().axes);
  EXPECT_EQ(recorded_cpg_call("cpgswin").text, "cpgswin(" + GetParam().window + ",1,4)");
  EXPECT_EQ(recorded_cpg_call("cpglab").text, "cpglab(\"" + GetParam().label + "\",\"Power\",\"Bandpass\")");
  EXPECT_THAT(recorded_cpg_call("cpgline").arrays[0], ElementsAreArray(GetParam().x));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtilPlotChannelAxis,
    ::testing::Values(ChannelAxisCase{"upper_sideband", {1392, 4, 0, 0}, "1392,1408", "Frequency (MHz)",
                                      {1392, 1396, 1400, 1404}},
                      ChannelAxisCase{"lower_sideband", {1408, -4, 0, 0}, "1392,1408", "Frequency (MHz)",
                                      {1408, 1404, 1400, 1396}},
                      ChannelAxisCase{"no_bandwidth", {1392, 0, 0, 0}, "0,4", "Channel", {0, 1, 2, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

struct TimeAxisCase {
  const char *name;
  ravix_plot_axes_t axes;
  std::string label;
  std::vector<float> x;  // where samples 0 to 3 are drawn
  float end;             // right end of the axis
};

std::ostream &operator<<(std::ostream &os, const TimeAxisCase &c) { return os << c.name; }

class UtilPlotTimeAxis : public UtilPlotAxes, public ::testing::WithParamInterface<TimeAxisCase> {};

// Times count from the first sample drawn, in the unit that makes the
// span at least 1; a start later in the recording is named in the label.
TEST_P(UtilPlotTimeAxis, TimeSeriesAgainstTime) {
  const float series[8] = {1, -1, 2, -2, 3, -3, 4, -4};
  ravix_plot_time_series_axes(series, 0, 4, &ctx, &GetParam().axes);
  EXPECT_THAT(recorded_cpg_call("cpgenv").text,
              ::testing::StartsWith("cpgenv(0," + ::testing::PrintToString(GetParam().end) + ","));
  EXPECT_EQ(recorded_cpg_call("cpglab").text,
            "cpglab(\"" + GetParam().label + "\",\"Voltage\",\"Complex Timeseries for Channel 0, Module 0\")");
  EXPECT_THAT(recorded_cpg_call("cpgpt").arrays[0], ElementsAreArray(GetParam().x));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtilPlotTimeAxis,
    ::testing::Values(TimeAxisCase{"seconds", {0, 0, 0, 0.5}, "Time (s)", {0, 0.5, 1, 1.5}, 2},
                      TimeAxisCase{"milliseconds", {0, 0, 0, 0.5e-3}, "Time (ms)", {0, 0.5, 1, 1.5}, 2},
                      TimeAxisCase{"microseconds", {0, 0, 0, 0.25e-6}, "Time (\\gms)", {0, 0.25, 0.5, 0.75}, 1},
                      TimeAxisCase{"later_start", {0, 0, 1.5, 0.5}, "Time (s) after 1.5 s", {0, 0.5, 1, 1.5}, 2},
                      TimeAxisCase{"no_sample_time", {0, 0, 1.5, 0}, "Time", {0, 1, 2, 3}, 4}),
    [](const auto &info) { return std::string(info.param.name); });

// Image cells span their channel's band and their row's time.
TEST_F(UtilPlotAxes, WaterfallsPlaceCellsAtTheirFrequencyAndTime) {
  const ravix_plot_axes_t axes{1392, 4, 0, 0.5};
  std::vector<float> power{1, 2, 3, 4, 5, 6, 7, 8};
  ravix_plot_waterfall_vertical_axes(power.data(), 2, &ctx, &axes);
  EXPECT_EQ(recorded_cpg_call("cpgswin").text, "cpgswin(1392,1408,0,1)");
  EXPECT_EQ(recorded_cpg_call("cpglab").text, "cpglab(\"Frequency (MHz)\",\"Time (s)\",\"Waterfall: Module 0\")");
  EXPECT_THAT(recorded_cpg_call("cpgimag").arrays[1], ElementsAreArray({1390.0f, 4.0f, 0.0f, -0.25f, 0.0f, 0.5f}));

  reset_cpg_recorder();
  power = {1, 5, 2, 6, 3, 7, 4, 8};
  ravix_plot_waterfall_axes(power.data(), 2, &ctx, &axes);
  EXPECT_EQ(recorded_cpg_call("cpgenv").text, "cpgenv(0,1,1392,1408,0,0)");
  EXPECT_EQ(recorded_cpg_call("cpglab").text, "cpglab(\"Time (s)\",\"Frequency (MHz)\",\"Waterfall:, Module 0\")");
  EXPECT_THAT(recorded_cpg_call("cpgimag").arrays[1], ElementsAreArray({-0.25f, 0.5f, 0.0f, 1390.0f, 0.0f, 4.0f}));
}

}  // namespace
