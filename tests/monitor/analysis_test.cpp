// Median selection, whitening, min/mean/max, extremes, the power spectrum
// and the analysis entry point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "graftel.h"

namespace {

// The generator is seeded from the argument, so the same seed gives the same values on each run
// and a failure can be reproduced.
std::vector<float> random_values(size_t n, unsigned seed, float low = -1.0f, float high = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(low, high);
  std::vector<float> v(n);
  for (auto &value : v) value = dist(rng);
  return v;
}

// Ranks count from 1. The four values sort to 1, 3, 5, 7, so rank 2 is 3; if the 0 in element 0
// took part, rank 2 would be 1.
TEST(GraftelSelectmed, WorkedExample) {
  std::vector<float> arr{0.0f, 7.0f, 1.0f, 5.0f, 3.0f};  // positions 1 .. 4
  EXPECT_EQ(selectmed(2, 4, arr.data()), 3.0f);
}

TEST(GraftelSelectmed, EveryRankAgreesWithASort) {
  for (size_t count : {1u, 2u, 3u, 64u, 101u}) {
    std::vector<float> values = random_values(count, static_cast<unsigned>(count));
    // With a count of 1 this assigns the value to itself; from 2 up it puts a tie into the data,
    // and both ranks of the tie must return the same value.
    values[count / 2] = values[0];  // a repeated value
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 1; k <= count; ++k) {
      // The array is rebuilt for each rank, so any reordering done by one selection cannot help or
      // disturb the next.
      std::vector<float> arr{0.0f};
      arr.insert(arr.end(), values.begin(), values.end());
      EXPECT_EQ(selectmed(k, count, arr.data()), sorted[k - 1]) << "count " << count << " rank " << k;
    }
  }
}

TEST(GraftelWhiten, RemovesSegmentMediansAndScalesToUnitRms) {
  // 16 segments of 64 bins: segment t holds 10t + 0 .. 10t + 63, whose
  // median level (rank 32) is 10t + 31. Bin 0 is 0 and must stay 0.
  std::vector<float> x(1024);
  // Bin 70, for example, is in segment 1 at offset 6 and holds 10 + 6 = 16. Less the median 41
  // that leaves -25, which is 6 - 31, so the segment's own level drops out of the expected value.
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(10 * (i / 64) + i % 64);
  whiten(x.data(), 1024, 16);

  double sum = 0.0;
  // Bin 0 adds nothing to the sum because it stays 0, but it still counts among the 1024 values of
  // the mean.
  for (size_t i = 1; i < 1024; ++i) sum += std::pow(static_cast<double>(i % 64) - 31.0, 2);
  const double rms = std::sqrt(sum / 1024.0);
  EXPECT_EQ(x[0], 0.0f);
  for (size_t i = 1; i < x.size(); ++i) {
    EXPECT_NEAR(x[i], (static_cast<double>(i % 64) - 31.0) / rms, 1e-5) << "bin " << i;
  }
}

TEST(GraftelWhiten, RmsFromEveryStepthValueOfALongSpectrum) {
  // 4096 values: the rms comes from bins 0, 4, 8, ... only.
  std::vector<float> x(4096, 0.0f);
  // Each segment of 64 holds 32 zeros, 16 twos and 16 hundreds, so its rank-32 value is 0 and the
  // subtraction changes nothing. The sampled bins all hold 2, so the rms is 2 and the results are
  // 2 / 2 = 1 and 100 / 2 = 50. An rms over all the bins would be about 50 instead.
  for (size_t i = 0; i < x.size(); i += 4) x[i] = 2.0f;
  for (size_t i = 1; i < x.size(); i += 4) x[i] = 100.0f;  // not sampled
  whiten(x.data(), 4096, 64);
  EXPECT_FLOAT_EQ(x[0], 1.0f);
  EXPECT_FLOAT_EQ(x[1], 50.0f);
}

// Two separate reasons to do nothing are tried: a spectrum of only 512 values, and a long one with
// zero segments, for which no segment length can be worked out.
TEST(GraftelWhiten, TooShortToEstimateLeavesTheSpectrumAlone) {
  std::vector<float> x = random_values(512, 3);
  const std::vector<float> before = x;
  whiten(x.data(), 512, 4);
  EXPECT_EQ(x, before);
  std::vector<float> y = random_values(2048, 4);
  const std::vector<float> y_before = y;
  whiten(y.data(), 2048, 0);
  EXPECT_EQ(y, y_before);
}

// Each value equals its segment's median, so the differences and their rms are all 0, and dividing
// by that rms would give 0 / 0. The result has to be plain zeros, in bin 0 as well.
TEST(GraftelWhiten, SpectrumThatIsItsOwnMedianIsNotTurnedIntoNans) {
  std::vector<float> x(1024, 3.0f);
  whiten(x.data(), 1024, 16);
  for (float v : x) EXPECT_EQ(v, 0.0f);
}

TEST(GraftelDoMmm, TripletsOfWholeBlocksOnly) {
  std::vector<float> series(1100);
  // The ramp restarts at each block, so a full block has minimum 0, maximum 511 and mean 255.5.
  // Sample 700 is in the second block and held 700 - 512 = 188 before -5 replaced it, hence the
  // corrected mean below.
  for (size_t i = 0; i < series.size(); ++i) series[i] = static_cast<float>(i % 512);
  series[700] = -5.0f;
  // 1100 samples hold two blocks of 512, and the last 76 are left over. This value would stand out
  // as a maximum if the tail were read.
  series[1050] = 1.0e6f;  // in the unused tail
  std::vector<float> out(6, -1.0f);
  int64_t blocks = 0;
  do_mmm(series.data(), out.data(), 1100, &blocks);
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 255.5f);
  EXPECT_EQ(out[2], 511.0f);
  EXPECT_EQ(out[3], -5.0f);
  EXPECT_FLOAT_EQ(out[4], (255.5f * 512 - 188.0f - 5.0f) / 512);
  EXPECT_EQ(out[5], 511.0f);
}

TEST(GraftelDoMmm, NonFiniteSamplesAreLeftOutOfAllThree) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::vector<float> series(3 * 512, 1.0f);
  // A scan that starts its minimum and maximum from the first sample would keep the infinity, so
  // the bad value is put exactly there.
  series[0] = inf;  // the first sample of a block
  series[1] = 7.0f;
  series[2] = std::nanf("");
  series[300] = -inf;
  series[301] = -3.0f;
  // A block with no finite sample still counts and still gets its triplet, filled with NaN, so the
  // positions of the other triplets do not shift.
  for (size_t i = 1024; i < 1536; ++i) series[i] = std::nanf("");  // nothing finite
  std::vector<float> out(9);
  int64_t blocks = 0;
  do_mmm(series.data(), out.data(), 1536, &blocks);
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(out[0], -3.0f);
  // Three of the 512 samples are dropped. The other 509 are 7, -3 and 507 ones, which sum to 511,
  // so the mean is 511 / 509.
  EXPECT_EQ(out[1], (7.0f - 3.0f + 507.0f) / 509.0f);  // 509 finite samples
  EXPECT_EQ(out[2], 7.0f);
  EXPECT_EQ(out[4], 1.0f);
  for (size_t k = 6; k < 9; ++k) EXPECT_TRUE(std::isnan(out[k])) << k;
}

// Triplet b goes to elements 3b to 3b + 2, which never lie beyond block b, so the output cannot
// overwrite a block that is still to be read. The separate-output run must come first, because the
// in-place run destroys the start of the series. The infinity is in block 3, which still has
// finite samples, so no NaN spoils the comparison.
TEST(GraftelDoMmm, InPlaceGivesTheSameTriplets) {
  std::vector<float> series = random_values(512 * 7 + 100, 17);
  series[512 * 3 + 5] = std::numeric_limits<float>::infinity();
  std::vector<float> out(3 * 7);
  int64_t blocks = 0;
  do_mmm(series.data(), out.data(), static_cast<int64_t>(series.size()), &blocks);
  do_mmm(series.data(), series.data(), static_cast<int64_t>(series.size()), &blocks);
  EXPECT_EQ(std::vector<float>(series.begin(), series.begin() + 21), out);
}

TEST(GraftelExtremes, ScansTheHalfOpenRange) {
  const std::vector<float> a{100.0f, 3.0f, -2.0f, 7.0f, -50.0f};
  float max, min;
  // The end comes before the start in the argument list: this scans elements 1 to 3. The 100 at
  // element 0 and the -50 at element 4 would each change a result if a bound were off by one.
  compute_extremes(a.data(), 4, 1, &max, &min);
  EXPECT_EQ(max, 7.0f);
  EXPECT_EQ(min, -2.0f);
}

TEST(GraftelExtremes, InfinitiesAndNansArePassedOver) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> a{inf, 3.0f, std::nanf(""), -2.0f, -inf};
  float max, min;
  compute_extremes(a.data(), 5, 0, &max, &min);
  EXPECT_EQ(max, 3.0f);
  EXPECT_EQ(min, -2.0f);
  // Nothing finite: the start values, as for an empty range.
  compute_extremes(a.data(), 1, 0, &max, &min);
  // The start values are crossed, with the maximum below the minimum, so a caller can tell that no
  // finite value was found.
  EXPECT_EQ(max, -1.0e12f);
  EXPECT_EQ(min, 1.0e12f);
}

TEST(GraftelExtremes, EmptyRangeKeepsTheStartValues) {
  const float a[1] = {1.0f};
  float max, min;
  compute_extremes(a, 0, 0, &max, &min);
  EXPECT_EQ(max, -1.0e12f);
  EXPECT_EQ(min, 1.0e12f);
  // A start beyond the end counts as empty too, and element 3 does not exist in this array.
  compute_extremes(a, 1, 3, &max, &min);
  EXPECT_EQ(max, -1.0e12f);
}

struct SpectrumCase {
  int64_t n;
  float tsamp;
  // Bins up to 1 kHz, which is fewer than the routine writes.
  int64_t bins;
  int64_t zeroed;  // bins 0 .. zeroed-1 are cut
};

// GoogleTest finds this overload through the parameter's type and uses it to name the case in a
// failure message instead of dumping its bytes.
void PrintTo(const SpectrumCase &c, std::ostream *os) { *os << "n=" << c.n << " tsamp=" << c.tsamp; }

class GraftelPowerspec : public ::testing::TestWithParam<SpectrumCase> {};

TEST_P(GraftelPowerspec, BinCountLowCutAndWhitenedSegments) {
  const SpectrumCase c = GetParam();
  std::vector<float> series = random_values(static_cast<size_t>(c.n), 5);
  // The whole half spectrum is written and whitened, 4096 bins for n = 10000, although the
  // reported count is only 819. The buffer must therefore be sized from the transform length, not
  // from the count.
  const size_t half = transform_length(c.n) / 2;
  std::vector<float> spectrum(half, -1.0f);
  int64_t bins = 0;
  // Each bypass of the whitening prints a message, so empty output shows that the whitening ran.
  testing::internal::CaptureStdout();
  do_powerspec(series.data(), spectrum.data(), c.n, &bins, c.tsamp);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(bins, c.bins);
  for (int64_t j = 0; j < c.zeroed; ++j) EXPECT_EQ(spectrum[j], 0.0f);
  EXPECT_NE(spectrum[c.zeroed], 0.0f);
  // Each 64-bin segment lost its median level: its rank-32 value is now 0.
  for (size_t t = 0; t < half / 64; ++t) {
    std::vector<float> segment(spectrum.begin() + t * 64, spectrum.begin() + (t + 1) * 64);
    // After this call index 31 holds the 32nd smallest value of the segment, the same rank as the
    // median level that was subtracted.
    std::nth_element(segment.begin(), segment.begin() + 31, segment.end());
    EXPECT_EQ(segment[31], 0.0f) << "segment " << t;
  }
}

// The count is the transform length times the sampling time times 1000 Hz, rounded down. For n =
// 10000 that is 8192 x 0.0001 x 1000 = 819.2, so 819; for n = 100000 it is 65536 x 0.000064 x 1000
// = 4194.3, so 4194. Bins are 1.22 Hz apart in the first case and 0.24 Hz in the second, which is
// why bin 1 survives the low cut in the first and is zeroed in the second.
INSTANTIATE_TEST_SUITE_P(Examples, GraftelPowerspec,
                         ::testing::Values(SpectrumCase{10000, 0.0001f, 819, 1},
                                           SpectrumCase{100000, 0.000064f, 4194, 2}));

TEST(GraftelPowerspecDeathTest, SamplingTooCoarseForOneKilohertz) {
  std::vector<float> series(10000, 1.0f);
  std::vector<float> spectrum(4096);
  int64_t bins;
  // The message goes to standard output, but a death test matches only standard error, so the
  // child process redirects one to the other first. At 0.001 s per sample, 1 kHz would lie at bin
  // 8192 x 0.001 x 1000 = 8192, beyond the 4096 that a transform of 8192 values yields.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        do_powerspec(series.data(), spectrum.data(), 10000, &bins, 0.001f);
      },
      ::testing::ExitedWithCode(255),
      " Not enough available spectral bins! \n 8192 bin requested vs 4096 available. \n");
}

// Element 0 takes no part, so 4096 samples leave 4095 usable ones and the transform length drops
// to 2048. Its 1024 bins are just enough for whitening, so the message printed is the one about
// the data range and not the one about too few bins.
TEST(GraftelPowerspec, ZerosBypassTheWhitening) {
  std::vector<float> series(4096, 0.0f);
  std::vector<float> spectrum(1024, -1.0f);  // N / 2 bins
  int64_t bins;
  testing::internal::CaptureStdout();
  do_powerspec(series.data(), spectrum.data(), 4096, &bins, 0.0001f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " data range is 0.0, bypassing whitening \n");
  EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return v == 0.0f; }));
}

TEST(GraftelPowerspec, ShortSeriesGivesTwiceThePowerOfEachBinUnwhitened) {
  // n = 1000: N = 512 values (elements 1 .. 512), too few bins to whiten.
  std::vector<float> series = random_values(1000, 9);
  std::vector<std::complex<double>> f(256);
  for (size_t j = 0; j < f.size(); ++j) {
    // The sum starts at element 1 of the series. The sign of the exponent does not matter here,
    // since only the squared magnitude is compared.
    for (size_t m = 0; m < 512; ++m) f[j] += std::polar(static_cast<double>(series[m + 1]), 2.0 * M_PI * j * m / 512);
  }
  std::vector<float> spectrum(256);
  int64_t bins;
  testing::internal::CaptureStdout();
  do_powerspec(series.data(), spectrum.data(), 1000, &bins, 0.0001f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Fewer than 1024 spectral bins, bypassing whitening \n");
  // 512 x 0.0001 x 1000 = 51.2, rounded down.
  EXPECT_EQ(bins, 51);
  EXPECT_EQ(spectrum[0], 0.0f);
  for (size_t j = 1; j < 256; ++j) {
    const double want = 2.0 * std::norm(f[j]);
    // The relative part covers large bins, and the small absolute part keeps bins with almost no
    // power from failing on rounding.
    EXPECT_NEAR(spectrum[j], want, 1e-4 * want + 1e-3) << "bin " << j;
  }
}

struct BadSampleCase {
  size_t at;  // position in the series; element 0 takes no part
  float value;
};

void PrintTo(const BadSampleCase &c, std::ostream *os) { *os << c.value << " at " << c.at; }

class GraftelPowerspecBadSample : public ::testing::TestWithParam<BadSampleCase> {};

// A non-finite sample is taken at the mean level of the finite ones: the
// spectrum is that of the series with the mean in its place, not NaNs.
TEST_P(GraftelPowerspecBadSample, IsTakenAtTheMeanLevel) {
  const BadSampleCase &c = GetParam();
  // Values between 1 and 3 have a mean near 2, so replacing the bad sample by 0 instead of the
  // mean would show clearly in the spectrum.
  std::vector<float> series = random_values(10000, 23, 1.0f, 3.0f);
  std::vector<float> reference = series;
  series[c.at] = c.value;
  double sum = 0.0;
  // Only elements 1 to 8192 enter the transform, so only they enter the mean; without the bad one,
  // 8191 remain.
  for (size_t i = 1; i <= 8192; ++i) sum += i == c.at ? 0.0 : series[i];
  reference[c.at] = static_cast<float>(sum / 8191.0);

  std::vector<float> spectrum(4096);
  std::vector<float> expected(4096);
  int64_t bins = 0;
  do_powerspec(reference.data(), expected.data(), 10000, &bins, 0.0001f);
  do_powerspec(series.data(), spectrum.data(), 10000, &bins, 0.0001f);
  // The comparison is exact, and since a NaN equals nothing, a single one in the spectrum fails
  // it.
  EXPECT_EQ(spectrum, expected);
}

// Positions 1 and 8192 are the first and last elements that are transformed, so an error at either
// end of the range shows up here.
INSTANTIATE_TEST_SUITE_P(Values, GraftelPowerspecBadSample,
                         ::testing::Values(BadSampleCase{1, std::numeric_limits<float>::infinity()},
                                           BadSampleCase{4000, std::nanf("")},
                                           BadSampleCase{8192, -std::numeric_limits<float>::infinity()}));

// With no finite sample there is no mean to put in place of the bad ones. The series is then
// handled like one of zeros, down to the same message.
TEST(GraftelPowerspec, SeriesWithoutAFiniteValueGivesAZeroSpectrum) {
  std::vector<float> series(4096, std::nanf(""));
  std::vector<float> spectrum(1024, -1.0f);
  int64_t bins;
  testing::internal::CaptureStdout();
  do_powerspec(series.data(), spectrum.data(), 4096, &bins, 0.0001f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " data range is 0.0, bypassing whitening \n");
  EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return v == 0.0f; }));
}

TEST(GraftelPowerspec, InPlaceGivesTheSameSpectrum) {
  std::vector<float> series = random_values(10000, 29);
  // The first run gets a copy, so the in-place run starts from the original series even if the
  // routine writes to its input.
  std::vector<float> copy = series;
  std::vector<float> spectrum(4096);
  int64_t bins = 0;
  do_powerspec(copy.data(), spectrum.data(), 10000, &bins, 0.0001f);
  do_powerspec(series.data(), series.data(), 10000, &bins, 0.0001f);
  EXPECT_EQ(std::vector<float>(series.begin(), series.begin() + 4096), spectrum);
}

// Element 0 takes no part, which leaves a single value. The count is set to 0 so that a caller
// plots nothing, and the output array is not touched.
TEST(GraftelPowerspec, SeriesTooShortForATransformComputesNothing) {
  float series[2] = {1.0f, 2.0f};
  float spectrum[1] = {-1.0f};
  int64_t bins = 5;
  testing::internal::CaptureStdout();
  do_powerspec(series, spectrum, 2, &bins, 0.0001f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Too few samples for a power spectrum: 2 \n");
  EXPECT_EQ(bins, 0);
  EXPECT_EQ(spectrum[0], -1.0f);
}

// The time stamp flag is a global that outlives a test, so it is set again before each one;
// otherwise the result would depend on the order in which the tests run.
class GraftelWorkOnData : public ::testing::Test {
 protected:
  void SetUp() override { printed_utc = 1; }  // no time stamp unless a test wants one
};

TEST_F(GraftelWorkOnData, DataPlotNormalisesAndLogKeepsZeros) {
  std::vector<float> in{std::exp(1.0f), 0.0f, std::exp(2.0f)};
  std::vector<float> out(3);
  int64_t count = 0;
  // The logarithm is taken before the division by the norm of 2: e gives 1 / 2 = 0.5 and e squared
  // gives 2 / 2 = 1. The zero stays 0 and does not become minus infinity.
  work_on_data("mon.bp", in.data(), out.data(), 3, &count, 0, 0.0001f, 2.0f, "fft", 1, 0);
  EXPECT_EQ(count, 3);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);
}

TEST_F(GraftelWorkOnData, MinMeanMaxOnlyForNamesWithTs) {
  std::vector<float> in(1024, 4.0f);
  std::vector<float> out(1024);
  int64_t count = 0;
  work_on_data("mon.ts", in.data(), out.data(), 1024, &count, 0, 0.0001f, 2.0f, "fft", 0, 1);
  EXPECT_EQ(count, 2);
  // The mean stays 4 although the norm is 2, so condensed output is not normalised, while the
  // bandpass below is divided to 2.
  EXPECT_EQ(out[1], 4.0f);
  work_on_data("mon.bp", in.data(), out.data(), 1024, &count, 0, 0.0001f, 2.0f, "fft", 0, 1);
  EXPECT_EQ(count, 1024);
  EXPECT_EQ(out[1], 2.0f);
}

// The directory name contains "ts", but only the last part of the path may decide whether the data
// are condensed.
TEST_F(GraftelWorkOnData, TsInADirectoryDoesNotCondenseABandpass) {
  std::vector<float> in(1024, 4.0f);
  std::vector<float> out(1024);
  int64_t count = 0;
  work_on_data("tests/mon.bp", in.data(), out.data(), 1024, &count, 0, 0.0001f, 1.0f, "fft", 0, 1);
  EXPECT_EQ(count, 1024);
}

TEST_F(GraftelWorkOnData, LogSpectrumIsTheLogOfTheSeriesSpectrumInBaseTen) {
  std::vector<float> series = random_values(10000, 21, 0.5f, 2.0f);
  series[3] = 0.0f;
  std::vector<float> expected_in = series;
  // Two logarithms are involved: the natural one on the samples before the transform and the
  // base-ten one on the resulting spectrum.
  for (float &v : expected_in) if (v != 0.0f) v = std::log(v);
  std::vector<float> expected(4096);
  int64_t expected_bins;
  do_powerspec(expected_in.data(), expected.data(), 10000, &expected_bins, 0.0001f);

  std::vector<float> out(4096);
  int64_t bins = 0;
  work_on_data("mon.ts", series.data(), out.data(), 10000, &bins, 1, 0.0001f, 1.0f, "fft", 1, 0);
  ASSERT_EQ(bins, expected_bins);
  for (int64_t j = 0; j < bins; ++j) {
    // Powers of 1 or less become 0. Whitening leaves values at and below zero, which have no
    // logarithm, and this floor covers them: 100 gives 2, while 0.5 and -3 both give 0.
    const float want = expected[j] > 1.0f ? static_cast<float>(std::log10(static_cast<double>(expected[j]))) : 0.0f;
    EXPECT_FLOAT_EQ(out[j], want) << "bin " << j;
  }
}

TEST_F(GraftelWorkOnData, TimeStampOfTheFirstSpectrumOnly) {
  printed_utc = 0;
  std::vector<float> series = random_values(4096, 2);
  // The second call gets its own copy, so both calls work on the same samples whatever the first
  // one does to its input.
  std::vector<float> copy = series;
  std::vector<float> out(2048);
  int64_t bins;
  const char *name = "2026-12-16-05:30:00_pol0.ts";
  testing::internal::CaptureStderr();
  work_on_data(name, series.data(), out.data(), 4096, &bins, 1, 0.0001f, 1.0f, "fft", 0, 0);
  work_on_data(name, copy.data(), out.data(), 4096, &bins, 1, 0.0001f, 1.0f, "fft", 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2026-12-16-05:30:00\t");
  // The stamp is the part of the name before the underscore, and it must be taken without cutting
  // the caller's string.
  EXPECT_EQ(std::string(name), "2026-12-16-05:30:00_pol0.ts");
}

// The odd start values of the count and the output show that neither call writes anything. The
// first call has a valid plot number but an unknown mode, the second the reverse.
TEST_F(GraftelWorkOnData, UnknownModeAndPlotNumberComputeNothing) {
  std::vector<float> in(4096, 1.0f);
  std::vector<float> out(4096, -1.0f);
  int64_t count = -3;
  testing::internal::CaptureStdout();
  work_on_data("mon.ts", in.data(), out.data(), 4096, &count, 1, 0.0001f, 1.0f, "lomb", 0, 0);
  work_on_data("mon.ts", in.data(), out.data(), 4096, &count, 2, 0.0001f, 1.0f, "fft", 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " To be implemented yet !\n Not an allowed value for plotnum=2 \n");
  EXPECT_EQ(count, -3);
  EXPECT_EQ(out[0], -1.0f);
}

}  // namespace
