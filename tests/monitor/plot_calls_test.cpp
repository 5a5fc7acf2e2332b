// The plotting modules linked against a recording stand-in of the cpg*
// calls: the exact call sequences they make.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/cpg_recorder.h"
#include "graftel.h"

namespace {

using Calls = std::vector<std::string>;

// What opening a device records before any drawing: the device, PGPLOT's
// default colours and the page cleared in them.
Calls opening(const std::string &open_call) {
  // The order matters, as callers compare this list element by element with the start of the
  // record. Each cpgscr call holds a colour index and its red, green and blue parts from 0 to 1.
  return {open_call,
          "cpgscr(0,0,0,0)", "cpgscr(1,1,1,1)", "cpgscr(2,1,0,0)", "cpgscr(3,0,1,0)",
          "cpgscr(4,0,0,1)", "cpgscr(5,0,1,1)", "cpgscr(6,1,0,1)", "cpgscr(7,1,1,0)",
          "cpgscr(8,1,0.5,0)", "cpgscr(9,0.5,1,0)", "cpgscr(10,0,1,0.5)", "cpgscr(11,0,0.5,1)",
          "cpgscr(12,0.5,0,1)", "cpgscr(13,1,0,0.5)", "cpgscr(14,0.333,0.333,0.333)",
          "cpgscr(15,0.667,0.667,0.667)", "cpgeras()"};
}

// The calls after a null device was opened at its default size; the
// opening itself must be as above.
Calls drawing_calls() {
  const Calls all = recorded_cpg_texts();
  const Calls open = opening(R"(cpgbeg(0,"/null",1,1))");
  // The size is checked first because std::equal reads as many elements from the record as the
  // opening has. On a mismatch the failure is noted without ending the test, and the whole record
  // is returned.
  if (all.size() < open.size() || !std::equal(open.begin(), open.end(), all.begin())) {
    ADD_FAILURE() << "the device was not opened as expected";
    return all;
  }
  return Calls(all.begin() + static_cast<std::ptrdiff_t>(open.size()), all.end());
}

// The x (0) or y (1) values of the last cpgline call.
std::vector<float> last_line(size_t axis) {
  // Each recorded call keeps its x array at index 0 and its y array at index 1. The check for an
  // empty list comes before back(), which is undefined on an empty vector.
  const auto lines = recorded_cpg_arrays("cpgline");
  if (lines.empty()) {
    ADD_FAILURE() << "no cpgline call";
    return {};
  }
  return lines.back()[axis];
}

// The y values of every cpgline call, in order.
std::vector<std::vector<float>> every_line_y() {
  std::vector<std::vector<float>> y;
  for (const auto &arrays : recorded_cpg_arrays("cpgline")) y.push_back(arrays[1]);
  return y;
}

// Pixel centres of the grey-scale image: cell (i, j) at (i - 0.5, j - 0.5).
const std::vector<float> kGreyTransform{-0.5f, 1, 0, -0.5f, 0, 1};

class GraftelPlotCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record outlives a single test, so it is cleared here; within one test the calls of
    // several plots add up until the next reset.
    reset_cpg_recorder();  // an 800 x 600 pixel page of 8.5 x 6.375 inches
  }
};

const std::vector<float> kX{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::vector<float> kY0{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// The single peak of 20 sets the upper y limit when this curve is plotted with kY0, which shows
// that both curves count for the range.
const std::vector<float> kY1{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20};

// Plots points 0 to 10 of both curves on the null device. The fixed 0 after box selects plain
// curves rather than (min, mean, max) triplets, and a width and height of 0 leave the device at
// its default size.
int plot_1d(const std::vector<float> &y0, const std::vector<float> &y1, int labels, int box,
            unsigned width = 0, unsigned height = 0) {
  return plot_stream_1D(kX.data(), y0.data(), y1.data(), 0, 11, "/null", "x", "y", "t", labels,
                        box, 0, width, height);
}

// The upper limits lie one margin beyond the data, the margin being the range over the 10 steps: x
// gets 10 + 10/10 = 11 and y gets 20 + 20/10 = 22. The lower limits have no margin. Colour 2 draws
// the first curve and 10 the second, then colour 1 is restored.
TEST_F(GraftelPlotCalls, BoxedPlotWithLabels) {
  EXPECT_EQ(plot_1d(kY0, kY1, 1, 1), 0);
  EXPECT_EQ(drawing_calls(),
            (Calls{"cpgenv(0,11,0,22,0,0)", R"(cpglab("x","y","t"))",
                   "cpgsch(1.2)", "cpgslw(2)", "cpgsci(2)", "cpgline(11)", "cpgsci(10)",
                   "cpgline(11)", "cpgsci(1)", "cpgend()"}));
  EXPECT_EQ(last_line(1), kY1);
}

// Without a box the viewport covers the whole page and cpgbox gets blank options, but the window
// limits stay those of the boxed plot.
TEST_F(GraftelPlotCalls, NoBoxStillWritesLabels) {
  EXPECT_EQ(plot_1d(kY0, kY1, 1, 0), 0);
  EXPECT_EQ(drawing_calls(),
            (Calls{"cpgsvp(0,1,0,1)", "cpgswin(0,11,0,22)",
                   R"(cpgbox(" ",0,0," ",0,0))", R"(cpglab("x","y","t"))", "cpgsch(1.2)", "cpgslw(2)",
                   "cpgsci(2)", "cpgline(11)", "cpgsci(10)", "cpgline(11)", "cpgsci(1)",
                   "cpgend()"}));
}

TEST_F(GraftelPlotCalls, ThumbnailWithoutLabels) {
  plot_1d(kY0, kY1, 0, 1);
  // rfind with position 0 matches only at the start of the text, so this rejects calls that begin
  // with cpglab.
  for (const std::string &call : recorded_cpg_texts()) EXPECT_NE(call.rfind("cpglab", 0), 0u);
}

// Sized as it opens: resizing an open page (cpgpap) makes page devices
// write a blank first page.
TEST_F(GraftelPlotCalls, PixelSizeIsGivenWhenTheDeviceOpens) {
  EXPECT_EQ(plot_stream_1D(kX.data(), kY0.data(), kY1.data(), 0, 11, "2/xs", "x", "y", "t", 1, 1, 0, 240, 200), 0);
  const Calls calls = recorded_cpg_texts();
  // The sized opening takes the place of cpgbeg; its last argument, 3, is the unit code for
  // pixels.
  const Calls open = opening(R"(giza_open_device_size("2/xs","null",240,200,3))");
  // An assertion that ends the test is needed here, since the range built below reads one call
  // beyond the opening.
  ASSERT_GT(calls.size(), open.size());
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(open.size() + 1)),
            [&] {
              Calls expected = open;
              expected.push_back("cpgenv(0,11,0,22,0,0)");
              return expected;
            }());
  for (const std::string &call : calls) EXPECT_EQ(call.find("cpgpap"), std::string::npos);
}

// A size takes effect only when both numbers are nonzero. Both plots stay in the record, so the
// loop checks them together.
TEST_F(GraftelPlotCalls, ZeroWidthOrHeightKeepsTheDefaultSize) {
  plot_1d(kY0, kY1, 1, 1, 800, 0);
  plot_1d(kY0, kY1, 1, 1, 0, 600);
  for (const std::string &call : recorded_cpg_texts()) {
    EXPECT_EQ(call.find("cpgpap"), std::string::npos);
    EXPECT_EQ(call.find("giza_open_device_size"), std::string::npos);
  }
}

struct RefusedSize {
  unsigned width, height;
};

void PrintTo(const RefusedSize &c, std::ostream *os) { *os << c.width << "x" << c.height; }

// Joins the recorder reset of the base fixture with a parameter, so each refused size starts from
// an empty record.
class GraftelRefusedSizes : public GraftelPlotCalls, public ::testing::WithParamInterface<RefusedSize> {};

// Sizes the library cannot draw (and negative ones, which wrap around to
// huge unsigned values) are refused before a device is opened.
TEST_P(GraftelRefusedSizes, OpenNoDeviceAndSayWhy) {
  const RefusedSize c = GetParam();
  testing::internal::CaptureStdout();
  // The status -2 means that no device was opened; the empty record checked below confirms it.
  EXPECT_EQ(plot_1d(kY0, kY1, 1, 1, c.width, c.height), -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " plot size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                " is too large: at most 8192x8192 pixels \n");
  EXPECT_TRUE(recorded_cpg_texts().empty());
}

// 8193 is one pixel over the limit, tried for width and height separately, so each side must be
// checked on its own. The cast turns -5 into 4294967291 where unsigned has 32 bits, and the
// message prints that number.
INSTANTIATE_TEST_SUITE_P(Cases, GraftelRefusedSizes,
                         ::testing::Values(RefusedSize{100000, 100000}, RefusedSize{8193, 600},
                                           RefusedSize{800, 8193},
                                           RefusedSize{static_cast<unsigned>(-5), 100}));

class GraftelPlotFiles : public GraftelPlotCalls {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it must be called explicitly or the calls of
    // an earlier test would stay in the record.
    GraftelPlotCalls::SetUp();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("graftel-calls-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// The stand-in writes no file, like a library that failed to: the plot is
// an error, and the empty file does not stay behind as if it were a plot.
TEST_F(GraftelPlotFiles, PlotFileNotWrittenWholeIsAnError) {
  const std::string file = (dir_ / "p.png").string();
  testing::internal::CaptureStdout();
  // The status -3 is for a plot that was drawn but left no usable file, unlike -2 for a device
  // that was not opened. The record still ends with cpgend, so the device is closed on this path
  // too.
  EXPECT_EQ(plot_stream_1D(kX.data(), kY0.data(), kY1.data(), 0, 11, (file + "/png").c_str(), "x", "y", "t", 1,
                           1, 0, 0, 0),
            -3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " the plot " + file + " is empty \n");
  EXPECT_EQ(recorded_cpg_texts().back(), "cpgend()");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(GraftelPlotFiles, UnwritablePlotFileIsRefusedBeforeOpening) {
  // The directory "missing" is not created, so the file cannot be opened for writing and the
  // system's reason appears in the message.
  const std::string file = (dir_ / "missing" / "p.png").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(plot_stream_1D(kX.data(), kY0.data(), kY1.data(), 0, 11, (file + "/png").c_str(), "x", "y", "t", 1,
                           1, 0, 0, 0),
            -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " cannot write " + file + ": No such file or directory \n");
  EXPECT_TRUE(recorded_cpg_texts().empty());
}

// The title holds a file name: the library would read _ as a subscript.
TEST_F(GraftelPlotCalls, TitleIsShownLiterally) {
  plot_stream_1D(kX.data(), kY0.data(), kY1.data(), 0, 11, "/null", "x", "y", "dir/a_b^2{c}.bp", 1, 1, 0, 0, 0);
  // The temporary vector lives until the end of the full statement, so its pointer stays valid
  // throughout the call.
  plot_stream_2D(std::vector<float>{1, 2, 3, 4}.data(), 2, 2, 0, "/null", "x", 1.0f, "y", "a_b.ts");
  Calls labels;
  for (const std::string &call : recorded_cpg_texts())
    if (call.rfind("cpglab", 0) == 0) labels.push_back(call);
  // The characters _, ^, { and } each gain a backslash, while the slash and the dot pass
  // unchanged. Both plotting functions must do this.
  EXPECT_EQ(labels, (Calls{R"(cpglab("x","y","dir/a\_b\^2\{c\}.bp"))", R"(cpglab("x","y","a\_b.ts"))"}));
}

TEST_F(GraftelPlotCalls, EqualExtremesGiveTheFixedRange) {
  const std::vector<float> zeros(11, 0.0f);
  testing::internal::CaptureStderr();
  plot_1d(zeros, zeros, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "compute_extremes returned equal min/max values\n");
  // With equal extremes the range becomes 0 to 0.1, and the margin over 10 steps adds 0.01, hence
  // 0.11.
  EXPECT_EQ(drawing_calls()[0], "cpgenv(0,11,0,0.11,0,0)");
}

TEST_F(GraftelPlotCalls, CurvesWithoutAFiniteValueGetTheFixedRange) {
  const std::vector<float> nans(11, std::numeric_limits<float>::quiet_NaN());
  std::vector<float> infinities(11, std::numeric_limits<float>::infinity());
  // One infinity of the opposite sign makes both the smallest and the largest value of this curve
  // infinite, so neither may reach the axis limits.
  infinities[3] = -infinities[3];
  testing::internal::CaptureStderr();
  plot_1d(nans, infinities, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "compute_extremes returned equal min/max values\n");
  const Calls calls = recorded_cpg_texts();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "cpgenv(0,11,0,0.11,0,0)"), calls.end());
  // With no finite point in either curve there is nothing to join, so no line is drawn although
  // the axes are.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cpgline(11)"), 0);
}

TEST_F(GraftelPlotCalls, ZoomScalesTheAxesToTheSelectedRange) {
  // The range is half open: 2 to 6 selects points 2, 3, 4 and 5. The margin is (5 - 2) / 3 = 1,
  // which puts both upper limits at 6.
  plot_stream_1D(kX.data(), kY0.data(), kY0.data(), 2, 6, "/null", "x", "y", "t", 1, 1, 0, 0, 0);
  // x 2 .. 5 and y 2 .. 5 over 4 points: margins of one step.
  EXPECT_EQ(drawing_calls()[0], "cpgenv(2,6,2,6,0,0)");
  EXPECT_EQ(drawing_calls()[5], "cpgline(6)");  // drawn from 0, clipped by the window
}

TEST_F(GraftelPlotCalls, DeviceThatCannotBeOpenedDrawsNothing) {
  // A negative result and, further down, 0 must both count as a failed opening. In each case
  // cpgbeg is the only call: no drawing follows, and no cpgend for a device that never opened.
  set_cpg_open_result(-1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(plot_1d(kY0, kY1, 1, 1), -2);
  EXPECT_EQ(recorded_cpg_texts(), (Calls{R"(cpgbeg(0,"/null",1,1))"}));
  std::vector<float> image{1.0f, 2.0f, 3.0f, 4.0f};
  // Clears the first cpgbeg, so the comparison below sees only the call made by the 2-D plot. The
  // captured output is not cleared and holds both messages.
  reset_cpg_recorder();
  set_cpg_open_result(0);
  EXPECT_EQ(plot_stream_2D(image.data(), 2, 2, 0, "/null", "x", 1.0f, "y", "t"), -2);
  EXPECT_EQ(recorded_cpg_texts(), (Calls{R"(cpgbeg(0,"/null",1,1))"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " cannot open the plot device /null \n cannot open the plot device /null \n");
}

// All nine values of each curve count for the y range, not just the first three. They run from -3
// to 30 over 2 steps, so the margin is 33 / 2 = 16.5 and the upper limit 46.5. For x the margin is
// (3 - 1) / 2 = 1.
TEST_F(GraftelPlotCalls, MinMeanMaxDrawsThreeCurvesAndScalesToAllTriplets) {
  const std::vector<float> x{1, 2, 3};
  // Triplets (min, mean, max) of three blocks; the largest maximum is last.
  const std::vector<float> y0{-1, 0, 1, -2, 0, 2, -3, 0, 30};
  const std::vector<float> y1{-1, 0, 1, -1, 0, 1, -1, 0, 1};
  plot_stream_1D(x.data(), y0.data(), y1.data(), 0, 3, "/null", "x", "y", "t", 1, 1, 1, 0, 0);
  // Each curve is one cpgline: the installed library draws only the first
  // segment of a cpgmove/cpgdraw sequence.
  const Calls expected{"cpgenv(1,4,-3,46.5,0,0)", R"(cpglab("x","y","t"))",
                       "cpgsch(1.2)", "cpgslw(2)", "cpgsci(2)",
                       "cpgline(3)", "cpgline(3)", "cpgline(3)", "cpgsci(10)",
                       "cpgline(3)", "cpgline(3)", "cpgline(3)", "cpgsci(1)", "cpgend()"};
  EXPECT_EQ(drawing_calls(), expected);
  // The triplets are taken apart into the minima, means and maxima of all blocks, in that order,
  // first for y0 and then for y1.
  EXPECT_EQ(every_line_y(),
            (std::vector<std::vector<float>>{
                {-1, -2, -3}, {0, 0, 0}, {1, 2, 30}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}));
}

TEST_F(GraftelPlotCalls, LongMinMeanMaxCurveIsDrawnWholeInPieces) {
  std::vector<float> x(5000);
  std::vector<float> triplets(3 * x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(i);
    // Only every third value is set; the minima and means stay 0. The last line drawn is then the
    // one whose y values equal the point index.
    triplets[3 * i + 2] = static_cast<float>(i);  // the maximum
  }
  plotdat(x.data(), triplets.data(), 5000, 1);
  // The second piece repeats point 4095, so the sizes add up to 5001 for 5000 points: 4096 + 905.
  // The pair appears once for each of the three curves.
  EXPECT_EQ(recorded_cpg_texts(), (Calls{"cpgline(4096)", "cpgline(905)", "cpgline(4096)",
                                          "cpgline(905)", "cpgline(4096)", "cpgline(905)"}));
  EXPECT_EQ(last_line(1).front(), 4095.0f);
  EXPECT_EQ(last_line(1).back(), 4999.0f);
}

struct BreakCase {
  std::vector<float> y;
  Calls calls;
};

void PrintTo(const BreakCase &c, std::ostream *os) {
  for (float v : c.y) *os << v << " ";
}

class GraftelCurveBreaks : public GraftelPlotCalls, public ::testing::WithParamInterface<BreakCase> {};

// A path through an infinity or NaN is drawn wildly wrong by the library:
// the curve stops before such a point and starts again after it.
TEST_P(GraftelCurveBreaks, NonFiniteValuesBreakTheCurve) {
  const BreakCase &c = GetParam();
  std::vector<float> x(c.y.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
  // Calling plotdat directly opens no device, so the record holds nothing but the drawing of the
  // curve.
  plotdat(x.data(), c.y.data(), static_cast<int64_t>(x.size()), 0);
  EXPECT_EQ(recorded_cpg_texts(), c.calls);
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A finite point with no finite neighbour cannot form a line and is drawn as a dot by cpgpt1 at
// its own x and y. In the third case points 0 and 2 stand alone, while 4 and 5 form a line of two.
// A curve with no finite value makes no call.
INSTANTIATE_TEST_SUITE_P(
    Values, GraftelCurveBreaks,
    ::testing::Values(BreakCase{{1, 2, kInf, 4, 5, 6}, {"cpgline(2)", "cpgline(3)"}},
                      BreakCase{{kNan, 2, 3, -kInf}, {"cpgline(2)"}},
                      BreakCase{{1, kNan, 3, kNan, 5, 6}, {"cpgpt1(0,1,-1)", "cpgpt1(2,3,-1)", "cpgline(2)"}},
                      BreakCase{{kNan, kInf, kNan}, {}}));

TEST_F(GraftelPlotCalls, LongCurveIsDrawnInPiecesSharingTheirEndPoints) {
  std::vector<float> x(10000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
  plotdat(x.data(), x.data(), 10000, 0);
  // Pieces of 4096 points, each starting at the last point of the one before.
  EXPECT_EQ(recorded_cpg_texts(), (Calls{"cpgline(4096)", "cpgline(4096)", "cpgline(1810)"}));
  // The pieces cover points 0 to 4095, 4095 to 8190 and 8190 to 9999. Without the shared points a
  // gap would show between them.
  EXPECT_EQ(last_line(0).front(), 8190.0f);
  EXPECT_EQ(last_line(0).back(), 9999.0f);
}

TEST_F(GraftelPlotCalls, PlotdatOfNoPointsDrawsNothing) {
  // Zero points must be harmless in both modes, triplets and plain curves.
  plotdat(kX.data(), kY0.data(), 0, 1);
  plotdat(kX.data(), kY0.data(), 0, 0);
  EXPECT_TRUE(recorded_cpg_texts().empty());
}

TEST_F(GraftelPlotCalls, GreyScaleImageFillsItsFrameBetweenMinimumAndHalfMaximum) {
  std::vector<float> image{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};  // nx = 4, ny = 3
  EXPECT_EQ(plot_stream_2D(image.data(), 4, 3, 0, "/null", "x", 2.0f, "y", "t"), 0);
  // The values are first divided by the factor 2, giving 1 to 12. The last two arguments of
  // cpggray are then half the maximum, 6, and the minimum, 1.
  EXPECT_EQ(drawing_calls(),
            (Calls{"cpgenv(0,4,0,3,0,0)", "cpgslw(4)", "cpgsch(1.2)",
                   R"(cpglab("x","y","t"))", "cpggray(4,3,1,4,1,3,6,1)", "cpgend()"}));
  EXPECT_EQ(recorded_cpg_call("cpggray").arrays[1], kGreyTransform);
  // The division is done in the caller's own array, so the image is changed after the call and
  // plotting it again would scale it twice.
  EXPECT_EQ(image, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// With the overlay flag set, a row of 4 values gives a line of 3 points: the last value, 8, is
// left out, and x runs from -1 to 1. The zeros of the second row do not appear.
TEST_F(GraftelPlotCalls, GreyScaleOverlayDrawsTheFirstRow) {
  std::vector<float> image{5, 6, 7, 8, 0, 0, 0, 0};
  plot_stream_2D(image.data(), 4, 2, 1, "/null", "x", 1.0f, "y", "t");
  const Calls calls = recorded_cpg_texts();
  EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{"cpgslw(2)", "cpgline(3)", "cpgend()"}));
  EXPECT_EQ(last_line(0), (std::vector<float>{-1, 0, 1}));
  EXPECT_EQ(last_line(1), (std::vector<float>{5, 6, 7}));
}

TEST_F(GraftelPlotCalls, ConstantImageUsesTheFixedGreyRange) {
  std::vector<float> image(12, 3.0f);
  testing::internal::CaptureStderr();
  plot_stream_2D(image.data(), 4, 3, 0, "/null", "x", 1.0f, "y", "t");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "compute_extremes returned equal min/max values\n");
  // The fixed range of 0 to 0.1 replaces the equal extremes, and half its maximum gives 0.05.
  EXPECT_EQ(drawing_calls()[4], "cpggray(4,3,1,4,1,3,0.05,0)");
  EXPECT_EQ(recorded_cpg_call("cpggray").arrays[1], kGreyTransform);
}

TEST_F(GraftelPlotCalls, GetScaleSkipsNullFactors) {
  float x = 0.0f;
  get_scale(Pixels, Inches, &x, nullptr);
  // The factor is the page size in the target unit over that in the source unit: 8.5 inches for
  // 800 pixels.
  EXPECT_FLOAT_EQ(x, 8.5f / 800.0f);
  get_scale(Pixels, Inches, nullptr, nullptr);
  // Both sizes are queried even when neither factor is wanted, so the two calls leave four
  // entries.
  EXPECT_EQ(recorded_cpg_texts(), (Calls{"cpgqvsz(3)", "cpgqvsz(1)", "cpgqvsz(3)", "cpgqvsz(1)"}));
}

// 11 points have 10 steps between them, so the margin is 10 / 10 = 1; dividing by the number of
// points would give less.
TEST(GraftelMargin, OneStepOfEvenlySpacedValues) {
  float margin = 0.0f;
  compute_margin(11, &margin, 10.0f, 0.0f);
  EXPECT_EQ(margin, 1.0f);
}

// The codes reach cpgqvsz as plain numbers, as 3 for pixels and 1 for inches above, so renumbering
// them would silently query another unit.
TEST(GraftelUnitCodes, MatchThePlottingLibrary) {
  EXPECT_EQ(Viewport, 5);
  EXPECT_EQ(World, 4);
  EXPECT_EQ(Pixels, 3);
  EXPECT_EQ(Millimetres, 2);
  EXPECT_EQ(Inches, 1);
  EXPECT_EQ(Device, 0);
}

}  // namespace
