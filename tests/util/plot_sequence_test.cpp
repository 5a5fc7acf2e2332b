// Exact call sequences of the voltage plots, recorded by a stand-in for the
// plotting library.
#include "support/cpg_recorder.h"
#include "ravix_util.h"
#include "util/util_test_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Contains;
using ::testing::Not;

namespace {

// Tests here set fields of the context, run one plot and compare the recorded calls as text. The
// order of calls matters as much as their arguments, because size, width and colour settings hold
// until the next change.
class UtilPlotSequence : public ::testing::Test {
 protected:
  // The recorder's state is shared by the whole process, so it is emptied before each test.
  // Otherwise calls of an earlier plot would be compared too.
  void SetUp() override { reset_cpg_recorder(); }
  ravix_util_t ctx = test_context(4, 2);
};

// Expected calls for the two lock markers, with coordinates given as the text the recorder prints.
// Each marker sets its own character size and line width and puts both back to 1, so whatever is
// drawn next starts from the defaults.
const std::vector<std::string> no_lock_markers_at(const std::string &x, const std::string &y_no_lock,
                                                  const std::string &y_unstable) {
  return {"cpgsch(6)", "cpgslw(5)", "cpgptxt(" + x + "," + y_no_lock + ",0,0.5,\"No Lock\")",
          "cpgslw(1)", "cpgsch(1)", "cpgsch(5)", "cpgslw(5)",
          "cpgptxt(" + x + "," + y_unstable + ",0,0.5,\"Unstable Lock\")", "cpgslw(1)", "cpgsch(1)"};
}

// The first list is taken by value and extended, so callers can nest calls and build a sequence
// from temporary lists.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- plot device helpers ----

TEST_F(UtilPlotSequence, SetResolutionAsksForOnePixelLessThanGiven) {
  set_resolution(801, 601);
  char pap[64];
  // The requested 801 by 601 becomes 800 by 600, which gives the ratio 0.75. The width is computed
  // in float, with the same scale of 8.5 over 800, so that its printed digits agree with the
  // recorded ones.
  snprintf(pap, sizeof pap, "cpgpap(%g,0.75)", 800.0f * (8.5f / 800.0f));
  EXPECT_THAT(recorded_cpg_texts(), ElementsAre("cpgqvsz(3)", "cpgqvsz(1)", pap));
}

TEST_F(UtilPlotSequence, GetScaleOfEqualUnitsIsOne) {
  float w = 0, h = 0;
  get_scale(2, 2, &w, &h);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(h, 1.0f);
  get_scale(3, 2, &w, &h);
  // The scale is the surface size in the first unit divided by its size in the second. In PGPLOT
  // unit 2 is millimetres and unit 3 is pixels, so this is millimetres per pixel.
  EXPECT_FLOAT_EQ(w, 215.9f / 800.0f);
  EXPECT_FLOAT_EQ(h, 161.925f / 600.0f);
}

TEST_F(UtilPlotSequence, WhiteBackgroundBlackDrawing) {
  set_white_on_black();
  // Colour index 0 is the background and becomes white; index 1, the default drawing colour,
  // becomes black.
  EXPECT_THAT(recorded_cpg_texts(), ElementsAre("cpgscr(0,1,1,1)", "cpgscr(1,0,0,0)"));
}

// ---- bandpass ----

TEST_F(UtilPlotSequence, BandpassOfZerosPlain) {
  ctx.plain = 1;
  ctx.module_id = 3;
  // Equal values leave no height for the window, so its upper end is set to 1. The marker then
  // sits a quarter of the way up, at 0.25. Being plain, the plot fills the whole surface and calls
  // no cpglab.
  std::vector<float> power(4, 0.0f);
  ravix_plot_bandpass(power.data(), &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgsvp(0,1,0,1)", "cpgswin(0,4,0,1)",
                          "cpgbox(\"BCNST\",0,0,\"BCNST\",0,0)", "cpgsch(5)",
                          "cpgptxt(2,0.25,0,0.5,\"All Data Zero\")", "cpgsch(1)", "cpgsci(1)",
                          "cpgmtxt(\"T\",1.5,0,0,\"Module 3\")", "cpgslw(1)", "cpgline(4)", "cpgslw(1)",
                          "cpgebuf()"));
  EXPECT_THAT(recorded_cpg_call("cpgline").arrays, ElementsAre(ElementsAre(0, 1, 2, 3), ElementsAre(0, 0, 0, 0)));
}

TEST_F(UtilPlotSequence, BandpassLogZapDcWithLockMarkers) {
  ctx.plot_log = 1;
  ctx.zap_dc = 1;
  ctx.locked = 0;
  ctx.lock_stable = 0;
  ctx.module_id = -7;
  // The plot rewrites this array in place: 10 and 1000 become their logs 1 and 3, the 0 stays, and
  // channel 0 receives the mean, 1. The lock markers stand at a half and three quarters of the
  // range 0 to 3.
  std::vector<float> power{5.0f, 10.0f, 0.0f, 1000.0f};
  ravix_plot_bandpass(power.data(), &ctx);
  // Channel 0 counts as 0 in the range and the mean: (0 + 1 + 0 + 3) / 4.
  EXPECT_THAT(power, ElementsAre(1.0f, 1.0f, 0.0f, 3.0f));
  const std::vector<std::string> expected = joined(
      {"cpgbbuf()", "cpgsci(1)", "cpgsvp(0.1,0.9,0.1,0.9)", "cpgswin(0,4,0,3)",
       "cpgbox(\"BCNST\",0,0,\"BCNSTL\",0,0)", "cpglab(\"Channel\",\"log\\d10\\u(Power)\",\"Bandpass\")",
       "cpgsci(1)", "cpgmtxt(\"T\",1.5,0,0,\"Module -7\")", "cpgslw(1)", "cpgline(4)", "cpgslw(1)"},
      joined(no_lock_markers_at("2", "1.5", "2.25"), {"cpgebuf()"}));
  EXPECT_THAT(recorded_cpg_texts(), ElementsAreArray(expected));
}

TEST_F(UtilPlotSequence, BandpassOfConstantMarksAllEqual) {
  std::vector<float> power(4, 3.0f);
  ravix_plot_bandpass(power.data(), &ctx);
  // The upper end is set to 1 here as well, although the data lie at 3, so the axis runs
  // downwards. The marker's height follows from the same quarter rule: 3 + (1 - 3) / 4 = 2.5.
  EXPECT_EQ(recorded_cpg_call("cpgswin").text, "cpgswin(0,4,3,1)");
  EXPECT_EQ(recorded_cpg_call("cpgptxt").text, "cpgptxt(2,2.5,0,0.5,\"All Data Zero\")");
  EXPECT_EQ(recorded_cpg_call("cpglab").text, "cpglab(\"Channel\",\"Power\",\"Bandpass\")");
}

TEST_F(UtilPlotSequence, BandpassLogKeepsNonPositiveValues) {
  ctx.plot_log = 1;
  // A logarithm is taken of positive values only. The -4 is kept as it is and becomes the lower
  // end of the range, next to 2 from the log of 100.
  std::vector<float> power{100.0f, -4.0f, 0.0f, 10.0f};
  ravix_plot_bandpass(power.data(), &ctx);
  EXPECT_THAT(power, ElementsAre(2.0f, -4.0f, 0.0f, 1.0f));
  EXPECT_EQ(recorded_cpg_call("cpgswin").text, "cpgswin(0,4,-4,2)");
}

TEST_F(UtilPlotSequence, VerticalBandpassWritesItsRange) {
  ctx.module_id = 12;
  // These values lie outside the data, so the checks at the end can tell that the plot stored its
  // own range in the context.
  ctx.ymin = ctx.ymax = 99.0f;
  std::vector<float> power{2.0f, -3.0f, 5.0f, 1.0f};
  ravix_plot_bandpass_vertical(power.data(), &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgsvp(0.1,0.9,0.1,0.9)", "cpgswin(-3,5,0,4)",
                          "cpgbox(\"BCNST\",0,0,\"BCNST\",0,0)", "cpglab(\"Power\",\"Channel\",\"Bandpass\")",
                          "cpgsci(2)", "cpgmtxt(\"T\",1.5,0,0,\"Module 12\")", "cpgline(4)", "cpgebuf()"));
  // Power runs along x and the channel number along y, the reverse of the horizontal bandpass.
  EXPECT_THAT(recorded_cpg_call("cpgline").arrays,
              ElementsAre(ElementsAre(2, -3, 5, 1), ElementsAre(0, 1, 2, 3)));
  EXPECT_EQ(ctx.ymin, -3.0f);
  EXPECT_EQ(ctx.ymax, 5.0f);
}

TEST_F(UtilPlotSequence, VerticalBandpassRangeAlwaysHoldsZero) {
  ctx.plot_log = 1;
  ctx.plain = 1;
  ctx.zap_dc = 1;
  // Channel 0 is set to 0 here, not to the mean as in the horizontal plot. The other channels have
  // logs 2, 3 and 1, yet the range starts at 0.
  std::vector<float> power{1.0e6f, 100.0f, 1000.0f, 10.0f};
  ravix_plot_bandpass_vertical(power.data(), &ctx);
  EXPECT_THAT(power, ElementsAre(0.0f, 2.0f, 3.0f, 1.0f));
  // The letter L for a logarithmic axis moves to the x options, because power is drawn along x.
  EXPECT_EQ(recorded_cpg_call("cpgbox").text, "cpgbox(\"BCNSTL\",0,0,\"BCNST\",0,0)");
  EXPECT_THAT(recorded_cpg_texts(), Not(Contains(::testing::StartsWith("cpglab"))));
  EXPECT_EQ(ctx.ymin, 0.0f);
  EXPECT_EQ(ctx.ymax, 3.0f);
}

// ---- time series ----

std::vector<float> constant_series(unsigned nsamp, float re, float im) {
  // Real and imaginary parts alternate, so nsamp samples take 2 * nsamp floats.
  std::vector<float> s;
  for (unsigned i = 0; i < nsamp; ++i) s.insert(s.end(), {re, im});
  return s;
}

TEST_F(UtilPlotSequence, TimeSeriesOfZerosLabelled) {
  // The time series label prints the module number as unsigned, so -1 appears as 2^32 - 1. The
  // bandpass title prints a negative number with its sign.
  ctx.module_id = -1;
  const std::vector<float> series = constant_series(10, 0.0f, 0.0f);
  // The channel argument 6 shows up in the label. The range is widened by 1 on either side of the
  // data, which turns 0 to 0 into -1 to 1.
  ravix_plot_time_series(series.data(), 6, 10, &ctx);
  EXPECT_THAT(
      recorded_cpg_texts(),
      ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgslw(1)", "cpgenv(0,10,-1,1,0,0)",
                  "cpglab(\"Time\",\"Voltage\",\"Complex Timeseries for Channel 6, Module 4294967295\")",
                  "cpgsci(2)", "cpgmtxt(\"T\",-2.5,0,0,\"Real: mean  0.00 error   0.00\")", "cpgslw(5)",
                  "cpgpt(10,-1)", "cpgslw(1)", "cpgsci(3)",
                  "cpgmtxt(\"T\",-3.5,0,0,\"Imag: mean  0.00 error   0.00\")", "cpgslw(5)", "cpgpt(10,-1)",
                  "cpgslw(1)", "cpgsch(2)", "cpgscf(2)", "cpgsci(1)", "cpgslw(3)",
                  "cpgmtxt(\"B\",-0.2,0.05,0,\"Power:    0.0\")", "cpgslw(1)", "cpgsch(1)", "cpgscf(1)",
                  "cpgsci(1)", "cpgsch(6)", "cpgslw(5)", "cpgptxt(5,0,0,0.5,\"All Data Zero\")", "cpgsch(1)",
                  "cpgslw(1)", "cpgebuf()"));
  EXPECT_THAT(recorded_cpg_call("cpgpt").arrays[0], ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
}

TEST_F(UtilPlotSequence, TimeSeriesPlainFullScaleWithLockMarkers) {
  ctx.plain = 1;
  // With these limits the window is -129 to 129, one beyond the extremes of a signed byte,
  // although the data reach only from -2 to 4.
  ctx.ymin = ctx.ymax = 1.0f;
  ctx.locked = 0;
  ctx.lock_stable = 0;
  // Real parts 1, 3, -1 deviate from their mean by squares that sum to 8; imaginary parts -2, 4, 2
  // give 18.67. Together, divided by 3 samples, that is 8.89, printed as 8.9.
  const std::vector<float> series{1.0f, -2.0f, 3.0f, 4.0f, -1.0f, 2.0f};
  ravix_plot_time_series(series.data(), 0, 3, &ctx);
  const std::vector<std::string> texts = recorded_cpg_texts();
  const std::vector<std::string> head(texts.begin(), texts.begin() + 7);
  EXPECT_THAT(head, ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgslw(1)", "cpgpage()", "cpgswin(0,3,-129,129)",
                                "cpgsvp(0,1,0,1)", "cpgbox(\"BCNST\",0,0,\"BCNST\",0,0)"));
  // The tail is one colour call, ten calls for the lock markers and the closing cpgebuf. The
  // markers' x is 1 because half of 3 samples is rounded down.
  const std::vector<std::string> tail(texts.end() - 12, texts.end());
  EXPECT_THAT(tail, ElementsAreArray(joined({"cpgsci(1)"}, joined(no_lock_markers_at("1", "0", "64.5"),
                                                                  {"cpgebuf()"}))));
  // The power text is drawn at size 7 in a plain plot and at size 2 in a labelled one.
  EXPECT_THAT(texts, Contains("cpgsch(7)"));
  // Means 1 and 4/3; power: deviations about the means, over N.
  EXPECT_THAT(texts, Contains("cpgmtxt(\"B\",-0.2,0.05,0,\"Power:    8.9\")"));
}

// The fields give the constant real part, the number of samples and whether the warning must
// appear.
struct MeanDifferenceCase {
  float real;
  unsigned nsamp;
  bool warns;
};

std::ostream &operator<<(std::ostream &os, const MeanDifferenceCase &c) {
  return os << c.real << "_over_" << c.nsamp;
}

class UtilTimeSeriesMeanDifference : public UtilPlotSequence,
                                 public ::testing::WithParamInterface<MeanDifferenceCase> {};

// A constant real part r over n samples has error r / sqrt(n); the imaginary
// part is 0, so the difference is sqrt(n) errors.
TEST_P(UtilTimeSeriesMeanDifference, WarnsOnlyAboveFiveErrors) {
  const MeanDifferenceCase c = GetParam();
  const std::vector<float> series = constant_series(c.nsamp, c.real, 0.0f);
  ravix_plot_time_series(series.data(), 0, c.nsamp, &ctx);
  const std::string warning = "cpgmtxt(\"T\",-10,0,0,\"Difference worse than 5 sigma!\")";
  if (c.warns) {
    const std::vector<std::string> texts = recorded_cpg_texts();
    const auto at = std::find(texts.begin(), texts.end(), warning);
    ASSERT_NE(at, texts.end());
    // The slice takes four calls before the warning and four after it, to show that size, colour,
    // width and font are all restored. The assertion above must come first, since moving on from
    // the end iterator is undefined.
    EXPECT_THAT(std::vector<std::string>(at - 4, at + 5),
                ElementsAre("cpgsch(2)", "cpgsci(2)", "cpgslw(5)", "cpgscf(2)", warning, "cpgsch(1)",
                            "cpgsci(1)", "cpgslw(1)", "cpgscf(1)"));
  } else {
    EXPECT_THAT(recorded_cpg_texts(), Not(Contains(warning)));
  }
}

// The differences are 6, 5, 4 and 7 errors. In the second case 2.5 / sqrt(25) is exactly 0.5, so
// the difference equals five errors and must not warn: the limit itself is still accepted.
INSTANTIATE_TEST_SUITE_P(Cases, UtilTimeSeriesMeanDifference,
                         ::testing::Values(MeanDifferenceCase{3.0f, 36, true},
                                           MeanDifferenceCase{2.5f, 25, false},
                                           MeanDifferenceCase{2.0f, 16, false},
                                           MeanDifferenceCase{1.0f, 49, true}));

TEST_F(UtilPlotSequence, TimeSeriesMeanText) {
  const std::vector<float> series = constant_series(36, 3.0f, 0.0f);
  ravix_plot_time_series(series.data(), 0, 36, &ctx);
  EXPECT_THAT(recorded_cpg_texts(), Contains("cpgmtxt(\"T\",-2.5,0,0,\"Real: mean  3.00 error   0.50\")"));
  // The range covers both parts, from 0 for the imaginary one to 3 for the real one, again widened
  // by 1 at each end.
  EXPECT_EQ(recorded_cpg_call("cpgenv").text, "cpgenv(0,36,-1,4,0,0)");
}

// ---- histogram ----

std::vector<unsigned> histogram_with(unsigned nbin, std::initializer_list<std::pair<unsigned, unsigned>> counts) {
  // Real counts fill the first nbin entries and imaginary counts the next nbin, so imaginary bin b
  // is at nbin + b. Bins not named stay at zero.
  std::vector<unsigned> hist(2 * nbin, 0);
  for (auto [bin, count] : counts) hist[bin] = count;
  return hist;
}

TEST_F(UtilPlotSequence, HistogramOfZerosLabelledWithLocks) {
  ctx.module_id = 2;
  ctx.locked = 0;
  ctx.lock_stable = 0;
  // With 256 bins, bin 128 holds the value 0, so these counts bring up the zero marker. The axes
  // reach a tenth above the peaks, 11 for 10 and 22 for 20. The lock markers belong to the upper
  // panel only.
  const std::vector<unsigned> hist = histogram_with(256, {{128, 10}, {256 + 128, 20}});
  ravix_plot_histogram(hist.data(), &ctx);
  const std::vector<std::string> expected = joined(
      joined({"cpgeras()", "cpgbbuf()", "cpgsci(1)", "cpgswin(-128,128,0,11)", "cpgsvp(0.1,0.9,0.5,0.9)",
              "cpgbox(\"BCST\",0,0,\"BCNST\",0,0)",
              "cpglab(\"\",\"Count\",\"Module 2 Histogram, all channels\")", "cpgsls(2)", "cpgslw(2)",
              "cpgmove(0,0)", "cpgdraw(0,11)", "cpgsls(1)", "cpgmtxt(\"T\",-2.2,0.05,0,\"Real\")",
              "cpgsci(2)", "cpgslw(3)", "cpgbin(256,0)", "cpgslw(1)", "cpgsci(1)"},
             no_lock_markers_at("0", "0", "5.5")),
      {"cpgswin(-128,128,0,22)", "cpgsvp(0.1,0.9,0.1,0.5)", "cpgbox(\"BCNST\",0,0,\"BCNST\",0,0)",
       "cpglab(\"State\",\"Count\",\"\")", "cpgsls(2)", "cpgslw(2)", "cpgmove(0,0)", "cpgdraw(0,22)",
       "cpgsls(1)", "cpgmtxt(\"T\",-2.2,0.05,0,\"Imag\")", "cpgslw(3)", "cpgsci(3)", "cpgbin(256,0)",
       "cpgsci(1)", "cpgslw(1)", "cpgsch(6)", "cpgptxt(0,11,0,0.5,\"All Data Zero\")", "cpgsch(1)",
       "cpgebuf()"});
  EXPECT_THAT(recorded_cpg_texts(), ElementsAreArray(expected));
  // Both panels call cpgbin and this lookup returns the first call, the real panel's; its count of
  // 10 in bin 128 confirms that.
  const RecordedCpgCall &real = recorded_cpg_call("cpgbin");
  EXPECT_EQ(real.arrays[0][0], -128.0f);
  EXPECT_EQ(real.arrays[0][255], 127.0f);
  EXPECT_EQ(real.arrays[1][128], 10.0f);
}

TEST_F(UtilPlotSequence, HistogramPlainPanels) {
  ctx.plain = 1;
  // The counts sit in the outermost bins, values -128 and 127, so no zero marker is expected.
  // Plain panels meet at half height without margins.
  const std::vector<unsigned> hist = histogram_with(256, {{0, 10}, {256 + 255, 10}});
  ravix_plot_histogram(hist.data(), &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgeras()", "cpgbbuf()", "cpgsci(1)", "cpgswin(-128,128,0,11)", "cpgsvp(0,1,0.5,1)",
                          "cpgbox(\"BC\",0,0,\"BC\",0,0)", "cpgsch(3)", "cpgmtxt(\"T\",-2,0.05,0,\"Real\")",
                          "cpgsch(1)", "cpgsls(2)", "cpgslw(2)", "cpgmove(0,0)", "cpgdraw(0,11)", "cpgsls(1)",
                          "cpgsci(2)", "cpgslw(3)", "cpgbin(256,0)", "cpgslw(1)", "cpgsci(1)",
                          "cpgswin(-128,128,0,11)", "cpgsvp(0,1,0,0.5)", "cpgbox(\"BNC\",0,0,\"BNC\",0,0)",
                          "cpgsch(3)", "cpgmtxt(\"T\",-2,0.05,0,\"Imag\")", "cpgsch(1)", "cpgsls(2)", "cpgslw(2)",
                          "cpgmove(0,0)", "cpgdraw(0,11)", "cpgsls(1)", "cpgslw(3)", "cpgsci(3)",
                          "cpgbin(256,0)", "cpgsci(1)", "cpgslw(1)", "cpgebuf()"));
}

struct TitleCase {
  // This is signed because a negative start selects all channels.
  int chan_start;
  unsigned chan_end;
  const char *title;
};

std::ostream &operator<<(std::ostream &os, const TitleCase &c) {
  return os << "start_" << c.chan_start << "_end_" << c.chan_end;
}

class UtilHistogramTitle : public UtilPlotSequence, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(UtilHistogramTitle, FollowsTheChannelRange) {
  ctx.module_id = 4;
  ctx.chan_start = GetParam().chan_start;
  ctx.chan_end = GetParam().chan_end;
  const std::vector<unsigned> hist(512, 1);
  ravix_plot_histogram(hist.data(), &ctx);
  // The lower panel also calls cpglab, but the call found here is the upper panel's, the one that
  // carries the title.
  EXPECT_EQ(recorded_cpg_call("cpglab").text, std::string("cpglab(\"\",\"Count\",\"") + GetParam().title + "\")");
}

// A negative start wins whatever the end is. Equal ends name a single channel, and otherwise both
// ends are given, the last one included.
INSTANTIATE_TEST_SUITE_P(Cases, UtilHistogramTitle,
                         ::testing::Values(TitleCase{-1, 9, "Module 4 Histogram, all channels"},
                                           TitleCase{-5, 0, "Module 4 Histogram, all channels"},
                                           TitleCase{5, 5, "Module 4 Histogram, channel 5"},
                                           TitleCase{2, 9, "Module 4 Histogram, channels 2 to 9"}));

struct AllZeroCase {
  unsigned nbin;
  // An index within the imaginary half, where the test adds its extra count.
  unsigned bin;
  bool all_zero;
};

std::ostream &operator<<(std::ostream &os, const AllZeroCase &c) {
  return os << c.nbin << "_bins_count_in_" << c.bin;
}

class UtilHistogramAllZero : public UtilPlotSequence, public ::testing::WithParamInterface<AllZeroCase> {};

TEST_P(UtilHistogramAllZero, OnlyTheBinStartingAtZeroMayHoldCounts) {
  const AllZeroCase c = GetParam();
  ctx.nbin = c.nbin;
  std::vector<unsigned> hist(2 * c.nbin, 0);
  hist[c.nbin / 2] = 7;
  hist[c.nbin + c.nbin / 2] = 7;
  // The count is added, not assigned, so when the chosen bin is the zero bin it goes from 7 to 8
  // and the data still pass as all zero.
  hist[c.nbin + c.bin] += 1;
  ravix_plot_histogram(hist.data(), &ctx);
  const auto marker = ::testing::HasSubstr("All Data Zero");
  if (c.all_zero)
    EXPECT_THAT(recorded_cpg_texts(), Contains(marker));
  else
    EXPECT_THAT(recorded_cpg_texts(), Not(Contains(marker)));
}

// With 64 bins a bin is four values wide: bin 32 covers 0 to 3 and bin 31 covers -4 to -1. A count
// in bin 32 therefore still passes as zero, even if it came from a value of 1 to 3.
INSTANTIATE_TEST_SUITE_P(Cases, UtilHistogramAllZero,
                         ::testing::Values(AllZeroCase{256, 128, true}, AllZeroCase{256, 129, false},
                                           AllZeroCase{256, 0, false}, AllZeroCase{64, 32, true},
                                           AllZeroCase{64, 31, false}, AllZeroCase{64, 63, false}));

TEST_F(UtilPlotSequence, Histogram64BinEdges) {
  ctx.nbin = 64;
  const std::vector<unsigned> hist(128, 1);
  ravix_plot_histogram(hist.data(), &ctx);
  const std::vector<float> &x = recorded_cpg_call("cpgbin").arrays[0];
  ASSERT_EQ(x.size(), 64u);
  // The step is 256 / 64 = 4, so the lower edges run from -128 to 124.
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(x[i], -128.0f + 4.0f * i);
}

// ---- image plots ----

const std::vector<float> heat_level{0.0f, 0.2f, 0.4f, 0.6f, 1.0f};

// Call this after a plot, as it examines the recorded cpgctab. The arrays are the levels followed
// by red, green and blue, so level 0.4 is full red with half green, an orange.
void expect_heat_ramp() {
  const RecordedCpgCall &ramp = recorded_cpg_call("cpgctab");
  EXPECT_EQ(ramp.text, "cpgctab(5,1,0.5)");
  EXPECT_THAT(ramp.arrays, ElementsAre(ElementsAreArray(heat_level), ElementsAre(0.0f, 0.5f, 1.0f, 1.0f, 1.0f),
                                       ElementsAre(0.0f, 0.0f, 0.5f, 1.0f, 1.0f),
                                       ElementsAre(0.0f, 0.0f, 0.0f, 0.3f, 1.0f)));
}

TEST_F(UtilPlotSequence, VerticalWaterfallLinear) {
  ctx.nchan = 3;
  ctx.module_id = 8;
  // Two rows in time with three channels each. The recorded levels follow from the maximum 10 and
  // the mean 5: the lower one is 10 - 2 * 5 = 0, the upper one 2 * 10 = 20.
  std::vector<float> power{0, 5, 10, 10, 5, 0};
  ravix_plot_waterfall_vertical(power.data(), 2, &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgsvp(0.1,0.9,0.1,0.9)", "cpgswin(0,3,0,2)",
                          "cpglab(\"Channel\",\"Time (samples)\",\"Waterfall: Module 8\")", "cpgctab(5,1,0.5)",
                          "cpgsci(1)", "cpgimag(3,2,1,3,1,2,0,20)", "cpgebuf()"));
  expect_heat_ramp();
  // PGPLOT counts cells from 1 and places their centres with this transform. The first centre is
  // -0.5 + 1 = 0.5, so the cell spans 0 to 1.
  EXPECT_THAT(recorded_cpg_call("cpgimag").arrays[1], ElementsAre(-0.5f, 1.0f, 0.0f, -0.5f, 0.0f, 1.0f));
}

TEST_F(UtilPlotSequence, VerticalWaterfallLogZapDcPlain) {
  ctx.nchan = 2;
  ctx.plot_log = 1;
  ctx.zap_dc = 1;
  ctx.plain = 1;
  std::vector<float> power{1.0e9f, 100.0f, 1.0e9f, 10.0f};
  ravix_plot_waterfall_vertical(power.data(), 2, &ctx);
  // Logs 9, 2, 9, 1: mean 5.25, maximum 2 without channel 0.
  EXPECT_THAT(power, ElementsAre(5.25f, 2.0f, 5.25f, 1.0f));
  EXPECT_EQ(recorded_cpg_call("cpgsvp").text, "cpgsvp(0,1,0,1)");
  EXPECT_EQ(recorded_cpg_call("cpglab").text,
            "cpglab(\"Channel\",\"Time (samples)\",\"Waterfall: Log, Module 0\")");
  EXPECT_EQ(recorded_cpg_call("cpgimag").text, "cpgimag(2,2,1,2,1,2,-8.5,4)");
}

TEST_F(UtilPlotSequence, DelaySnrsZapDcLeavesColumnZeroOutOfTheMaximum) {
  ctx.nant = 2;
  ctx.zap_dc = 1;
  // The mean keeps column 0 and is 26.5, while the maximum without it is 4. The levels become 4 -
  // 53 = -49 and 8. Without the log option the matrix itself is left unchanged.
  std::vector<float> ratios{50.0f, 2.0f, 50.0f, 4.0f};
  ravix_plot_delay_snrs(ratios.data(), &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgsvp(0.1,0.9,0.1,0.9)", "cpgswin(0,2,0,2)",
                          "cpglab(\"Antenna\",\"Antenna\",\"SNR\")", "cpgctab(5,1,0.5)", "cpgsci(1)",
                          "cpgimag(2,2,1,2,1,2,-49,8)", "cpgebuf()"));
  EXPECT_THAT(ratios, ElementsAre(50.0f, 2.0f, 50.0f, 4.0f));
}

TEST_F(UtilPlotSequence, DelaySnrsLogTitle) {
  ctx.nant = 1;
  ctx.plot_log = 1;
  ctx.plain = 1;
  // The log is 2, which is both mean and maximum, so the levels are 2 - 4 = -2 and 4. The labels
  // are drawn although the plot is plain, unlike in the bandpass.
  std::vector<float> ratios{100.0f};
  ravix_plot_delay_snrs(ratios.data(), &ctx);
  EXPECT_EQ(recorded_cpg_call("cpglab").text, "cpglab(\"Antenna\",\"Antenna\",\"SNR (log)\")");
  EXPECT_EQ(recorded_cpg_call("cpgimag").text, "cpgimag(1,1,1,1,1,1,-2,4)");
}

TEST_F(UtilPlotSequence, WaterfallLabelledUsesDataRange) {
  ctx.nchan = 2;
  ctx.module_id = 5;
  // Here the samples of one channel lie together: 0, 4, 10 and then 6, 2, 8. The levels are the
  // plain minimum and maximum, not those derived from the mean in the vertical waterfall.
  std::vector<float> power{0, 4, 10, 6, 2, 8};
  ravix_plot_waterfall(power.data(), 3, &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAre("cpgbbuf()", "cpgsci(1)", "cpgenv(0,3,0,2,0,0)",
                          "cpglab(\"Time (samples)\",\"Channel\",\"Waterfall:, Module 5\")", "cpgctab(5,1,0.5)",
                          "cpgsci(1)", "cpgimag(3,2,1,3,1,2,0,10)", "cpgebuf()"));
  expect_heat_ramp();
}

TEST_F(UtilPlotSequence, WaterfallPlainAllEqualDrawsOnlyTheMarker) {
  ctx.nchan = 4;
  ctx.plain = 1;
  ctx.locked = 0;
  ctx.lock_stable = 0;
  // The colour ramp is still set, but cpgimag is not called for equal values. Positions use
  // whole-number division: x is 5 / 2 = 2, and the zero marker's y is 4 / 4 = 1.
  std::vector<float> power(4 * 5, 3.0f);
  ravix_plot_waterfall(power.data(), 5, &ctx);
  EXPECT_THAT(recorded_cpg_texts(),
              ElementsAreArray(joined({"cpgbbuf()", "cpgsci(1)", "cpgsvp(0,1,0,1)", "cpgswin(0,5,0,4)",
                                       "cpgbox(\"BCNST\",0,0,\"BCNST\",0,0)", "cpgctab(5,1,0.5)", "cpgsci(1)",
                                       "cpgsch(6)", "cpgslw(5)", "cpgptxt(2,1,0,0.5,\"All Data Zero\")",
                                       "cpgsch(1)", "cpgslw(1)"},
                                      joined(no_lock_markers_at("2", "2", "3"), {"cpgebuf()"}))));
}

TEST_F(UtilPlotSequence, WaterfallAboveTenMillionStartsAtTenMillion) {
  ctx.nchan = 1;
  std::vector<float> power{2.0e7f, 3.0e7f};
  ravix_plot_waterfall(power.data(), 2, &ctx);
  // The smallest value is 2e7, but the lower level stays at 1e7, while the upper one follows the
  // data.
  EXPECT_EQ(recorded_cpg_call("cpgimag").text, "cpgimag(2,1,1,2,1,1,1e+07,3e+07)");
}

TEST_F(UtilPlotSequence, WaterfallLogZapDcFillsChannelZeroWithTheMean) {
  ctx.nchan = 2;
  ctx.plot_log = 1;
  ctx.zap_dc = 1;
  std::vector<float> power{1.0e6f, 1.0e6f, 10.0f, 1000.0f};
  ravix_plot_waterfall(power.data(), 2, &ctx);
  // Channel 0 is left out of the mean here, unlike in the vertical waterfall: the logs 1 and 3 of
  // channel 1 give 2, which fills both cells of channel 0. The levels are therefore 1 and 3.
  EXPECT_THAT(power, ElementsAre(2.0f, 2.0f, 1.0f, 3.0f));
  EXPECT_EQ(recorded_cpg_call("cpglab").text,
            "cpglab(\"Time (samples)\",\"Channel\",\"Waterfall: Log, Module 0\")");
  EXPECT_EQ(recorded_cpg_call("cpgimag").text, "cpgimag(2,2,1,2,1,2,1,3)");
}

}  // namespace
