// Detection, blanking, histograms, extraction and transposition of TFS
// voltage frames.
#include "ravix_util.h"
#include "util/util_test_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <numeric>
#include <string>
#include <vector>

using ::testing::Each;
using ::testing::ElementsAre;

namespace {

// A TFS buffer whose sample (t, c, a) is (re, im) = (f(t, c, a), -f(t, c, a) - 1)
// with values spread over the whole 8-bit range.
std::vector<int8_t> tfs_buffer(unsigned nsamp, unsigned nchan, unsigned nant) {
  // Each sample takes two bytes, the real part and then the imaginary part.
  std::vector<int8_t> b(size_t{2} * nsamp * nchan * nant);
  for (size_t i = 0; i < b.size() / 2; ++i) {
    // The product is cut to its low 8 bits. Because 37 is odd, any 256 samples in a row take all
    // 256 byte values once; smaller buffers still hold no repeated value, so a wrong index shows
    // up.
    const auto v = static_cast<int8_t>(static_cast<uint8_t>(i * 37 + 11));
    b[2 * i] = v;
    // -v - 1 stays within 8 bits for every v (-128 gives 127, 127 gives -128), whereas plain -v
    // would not fit for -128.
    b[2 * i + 1] = static_cast<int8_t>(-v - 1);
  }
  return b;
}

// Time varies slowest and antenna fastest; the imaginary part is one byte further on. With 4
// channels and 2 antennas, sample (1, 2, 1) starts at byte 2 * ((4 + 2) * 2 + 1) = 26. The caller
// must keep t, c and a in range.
int8_t re_at(const std::vector<int8_t> &b, unsigned t, unsigned c, unsigned a, unsigned nchan, unsigned nant) {
  return b[2 * ((size_t{t} * nchan + c) * nant + a)];
}

// Antenna 0 is all zeros, so power can only come from antenna 1: (3, -4) gives 9 + 16 = 25, and
// (-128, -128) gives 32768, which would overflow 16-bit signed arithmetic.
TEST(UtilSquareLawDetection, PowerOfTheSelectedAntenna) {
  ravix_util_t ctx = test_context(3, 2);
  ctx.ant = 1;
  const std::vector<int8_t> frame{0, 0, 3, -4, 0, 0, -128, -128, 0, 0, 1, 0};
  // The non-zero start shows that a last argument of 0 overwrites the old power.
  std::vector<float> power(3, 9.0f);
  ravix_sqld_pfbframe(power.data(), frame.data(), &ctx, 0);
  EXPECT_THAT(power, ElementsAre(25.0f, 32768.0f, 1.0f));
  // With a last argument of 1 the new power is added to what the first call left, so each value
  // doubles.
  ravix_sqld_pfbframe(power.data(), frame.data(), &ctx, 1);
  EXPECT_THAT(power, ElementsAre(50.0f, 65536.0f, 2.0f));
}

// Antenna 2 is one past the last of two. Used unchecked, it would address antenna 0 of the next
// channel, and for the last channel it would read past the frame.
TEST(UtilSquareLawDetection, AntennaOutsideTheFrameLeavesPowerUntouched) {
  ravix_util_t ctx = test_context(2, 2);
  ctx.ant = 2;
  const std::vector<int8_t> frame(8, 5);
  std::vector<float> power{7.0f, 8.0f};
  ravix_sqld_pfbframe(power.data(), frame.data(), &ctx, 0);
  EXPECT_THAT(power, ElementsAre(7.0f, 8.0f));
}

// Both ends of the range are inclusive, and zeroed needs one entry for each of the 4 channels the
// test uses.
struct ZapCase {
  unsigned first, last;
  std::vector<bool> zeroed;  // per channel
};

// GoogleTest prints the parameter through this operator when it describes a case.
std::ostream &operator<<(std::ostream &os, const ZapCase &c) { return os << c.first << "_to_" << c.last; }

class UtilZapChannel : public ::testing::TestWithParam<ZapCase> {};

TEST_P(UtilZapChannel, ZeroesExactlyTheRangeInEveryTimeSample) {
  const ZapCase &c = GetParam();
  const unsigned nsamp = 3, nchan = 4, nant = 2;
  const ravix_util_t ctx = test_context(nchan, nant);
  std::vector<int8_t> b = tfs_buffer(nsamp, nchan, nant);
  b.push_back(9);  // a trailing byte that is not a whole time sample
  const std::vector<int8_t> before = b;
  ravix_zap_channel(b.data(), static_cast<int64_t>(b.size()), c.first, c.last, &ctx);
  for (unsigned t = 0; t < nsamp; ++t)
    for (unsigned ch = 0; ch < nchan; ++ch)
      for (unsigned a = 0; a < nant; ++a)
        for (unsigned k = 0; k < 2; ++k) {
          // k picks the real or imaginary byte, so both halves of a zapped sample must be zero and
          // both halves of its neighbours unchanged.
          const size_t i = 2 * ((size_t{t} * nchan + ch) * nant + a) + k;
          EXPECT_EQ(b[i], c.zeroed[ch] ? 0 : before[i]) << "t " << t << " channel " << ch;
        }
  EXPECT_EQ(b.back(), 9);
}

// Besides plain ranges, these cover a reversed range, which zeroes nothing, an end past the last
// channel, which is cut to channel 3, and a start past the last channel, which zeroes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, UtilZapChannel,
                         ::testing::Values(ZapCase{0, 0, {true, false, false, false}},
                                           ZapCase{1, 2, {false, true, true, false}},
                                           ZapCase{2, 1, {false, false, false, false}},
                                           ZapCase{3, 100, {false, false, false, true}},
                                           ZapCase{4, 9, {false, false, false, false}}));

TEST(UtilShortBuffer, LessThanOneTimeSampleChangesNothing) {
  const ravix_util_t ctx = test_context(4, 2);
  std::vector<int8_t> b = tfs_buffer(1, 4, 2);
  // One time sample is 2 * 4 * 2 = 16 bytes; 15 remain, so no whole sample is left.
  b.pop_back();
  const std::vector<int8_t> before = b;
  const auto bytes = static_cast<int64_t>(b.size());
  ravix_zap_channel(b.data(), bytes, 0, 3, &ctx);
  EXPECT_EQ(b, before);
  std::vector<float> out{-5.0f, -5.0f};
  ravix_extract_channel(out.data(), b.data(), bytes, 0, 0, 4, 2);
  EXPECT_THAT(out, Each(-5.0f));
  // The bins start at 3 and must end at 0: the histogram is cleared even when there is nothing to
  // count.
  std::vector<unsigned> hist(512, 3);
  ravix_form_histogram(hist.data(), b.data(), bytes, &ctx);
  EXPECT_THAT(hist, Each(0u));
  // The counts go in as antennas then points, the reverse of the channel, antenna order above. A
  // part block is not an error, so the call returns 0.
  ASSERT_EQ(ravix_channelise_frame(b.data(), b.size(), 2, 4), 0);
  EXPECT_EQ(b, before);
}

// A record without channels or antennas describes no sample: each operation
// leaves the buffer as it is and counts nothing, instead of dividing by the
// zero count.
struct ZeroCountCase {
  const char *name;
  unsigned nchan, nant;
};

std::ostream &operator<<(std::ostream &os, const ZeroCountCase &c) { return os << c.name; }

class UtilZeroCounts : public ::testing::TestWithParam<ZeroCountCase> {};

TEST_P(UtilZeroCounts, ChangeAndCountNothing) {
  const ZeroCountCase &c = GetParam();
  const ravix_util_t ctx = test_context(c.nchan, c.nant);
  // The buffer has a fixed 2 by 2 shape, because building it from the case's zero count would
  // leave it empty and prove nothing.
  std::vector<int8_t> b = tfs_buffer(4, 2, 2);
  const std::vector<int8_t> before = b;
  const auto bytes = static_cast<int64_t>(b.size());
  ravix_zap_channel(b.data(), bytes, 0, 0, &ctx);
  EXPECT_EQ(b, before);
  std::vector<unsigned> hist(512, 3);
  ravix_form_histogram(hist.data(), b.data(), bytes, &ctx);
  EXPECT_THAT(hist, Each(0u));
  std::vector<float> out(16, -5.0f);
  ravix_extract_channel(out.data(), b.data(), bytes, 0, 0, c.nchan, c.nant);
  EXPECT_THAT(out, Each(-5.0f));
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilZeroCounts,
                         ::testing::Values(ZeroCountCase{"no_channel", 0, 2}, ZeroCountCase{"no_antenna", 2, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// With zero bins the output has no elements, so even the clearing step must not touch it.
TEST(UtilHistogram, NoBinsWritesNothing) {
  ravix_util_t ctx = test_context(2, 2);
  ctx.nbin = 0;
  const std::vector<int8_t> b = tfs_buffer(4, 2, 2);
  std::vector<unsigned> guard(2, 3);
  ravix_form_histogram(guard.data(), b.data(), static_cast<int64_t>(b.size()), &ctx);
  EXPECT_THAT(guard, Each(3u));
}

TEST(UtilHistogram, DirectBinsOf256CountEveryValue) {
  ravix_util_t ctx = test_context(1, 1);
  std::vector<int8_t> b;
  // The real parts run once through all 256 values while the imaginary part stays 0, so the second
  // half of the histogram gathers all 256 counts in bin 0 + 128.
  for (int v = -128; v <= 127; ++v) b.insert(b.end(), {static_cast<int8_t>(v), 0});
  std::vector<unsigned> hist(512);
  ravix_form_histogram(hist.data(), b.data(), static_cast<int64_t>(b.size()), &ctx);
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(hist[i], 1u) << i;
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(hist[256 + i], i == 128 ? 256u : 0u) << i;
}

struct BinCase {
  unsigned nbin;
  int value;
  unsigned bin;
};

std::ostream &operator<<(std::ostream &os, const BinCase &c) {
  return os << c.nbin << "_bins_value_" << c.value;
}

class UtilHistogramBin : public ::testing::TestWithParam<BinCase> {};

// The expected bins agree with (value + 128) * nbin / 256 rounded down: for 64 bins, -125 gives 3
// * 64 / 256 = 0 and -124 gives 1; for 100 bins, 127 gives 99.
TEST_P(UtilHistogramBin, ValueLandsInItsBin) {
  const BinCase &c = GetParam();
  ravix_util_t ctx = test_context(1, 1);
  ctx.nbin = c.nbin;
  const std::vector<int8_t> b{static_cast<int8_t>(c.value), static_cast<int8_t>(c.value)};
  std::vector<unsigned> hist(2 * c.nbin);
  ravix_form_histogram(hist.data(), b.data(), 2, &ctx);
  std::vector<unsigned> expected(2 * c.nbin, 0);
  // Real and imaginary parts hold the same value, so the same bin is hit in each half of the
  // histogram.
  expected[c.bin] = expected[c.nbin + c.bin] = 1;
  EXPECT_EQ(hist, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilHistogramBin,
                         ::testing::Values(BinCase{256, -128, 0}, BinCase{256, 0, 128}, BinCase{256, 127, 255},
                                           BinCase{256, -1, 127}, BinCase{64, -128, 0}, BinCase{64, -125, 0},
                                           BinCase{64, -124, 1}, BinCase{64, 124, 63}, BinCase{64, 127, 63},
                                           BinCase{64, 0, 32}, BinCase{100, 127, 99}, BinCase{100, -128, 0},
                                           BinCase{100, 0, 50}, BinCase{1, 77, 0}));

struct RangeCase {
  int chan_start;
  unsigned chan_end;
  unsigned expected_count;  // samples counted out of 2 per channel, 8 channels
};

std::ostream &operator<<(std::ostream &os, const RangeCase &c) {
  return os << "start_" << c.chan_start << "_end_" << c.chan_end;
}

class UtilHistogramChannels : public ::testing::TestWithParam<RangeCase> {};

// The real and imaginary halves are summed separately, since every selected sample adds one count
// to each.
TEST_P(UtilHistogramChannels, CountsTheChosenChannels) {
  ravix_util_t ctx = test_context(8, 3);
  ctx.ant = 2;
  ctx.chan_start = GetParam().chan_start;
  ctx.chan_end = GetParam().chan_end;
  const std::vector<int8_t> b = tfs_buffer(2, 8, 3);
  std::vector<unsigned> hist(512);
  ravix_form_histogram(hist.data(), b.data(), static_cast<int64_t>(b.size()), &ctx);
  EXPECT_EQ(std::accumulate(hist.begin(), hist.begin() + 256, 0u), GetParam().expected_count);
  EXPECT_EQ(std::accumulate(hist.begin() + 256, hist.end(), 0u), GetParam().expected_count);
}

// A start of -1 selects all 8 channels whatever the end is, while -2 selects none. Otherwise the
// range is inclusive and cut at the last channel: 2 to 4 gives 3 * 2 = 6 counts, and 6 to 100
// gives channels 6 and 7, so 4.
INSTANTIATE_TEST_SUITE_P(Cases, UtilHistogramChannels,
                         ::testing::Values(RangeCase{-1, 0, 16}, RangeCase{-1, 3, 16}, RangeCase{-2, 7, 0},
                                           RangeCase{5, 5, 2}, RangeCase{2, 4, 6}, RangeCase{6, 5, 0},
                                           RangeCase{6, 100, 4}));

TEST(UtilHistogram, SelectsOneAntennaAndChannel) {
  ravix_util_t ctx = test_context(4, 2);
  ctx.ant = 1;
  ctx.chan_start = 2;
  ctx.chan_end = 2;
  const std::vector<int8_t> b = tfs_buffer(3, 4, 2);
  std::vector<unsigned> hist(512);
  ravix_form_histogram(hist.data(), b.data(), static_cast<int64_t>(b.size()), &ctx);
  std::vector<unsigned> expected(512, 0);
  for (unsigned t = 0; t < 3; ++t) {
    const int8_t re = re_at(b, t, 2, 1, 4, 2);
    ++expected[re + 128];
    // The imaginary half starts at 256. At t = 0 the real part is -60, which goes to bin 68, and
    // the imaginary part is 59, which goes to 256 + 187 = 443.
    ++expected[256 + (-re - 1) + 128];
  }
  EXPECT_EQ(hist, expected);
}

// Unlike the case without bins, the histogram is still cleared here, so the old ones must become
// zeros.
TEST(UtilHistogram, AntennaOutsideTheFrameCountsNothing) {
  ravix_util_t ctx = test_context(2, 2);
  ctx.ant = 2;
  const std::vector<int8_t> b = tfs_buffer(4, 2, 2);
  std::vector<unsigned> hist(512, 1);
  ravix_form_histogram(hist.data(), b.data(), static_cast<int64_t>(b.size()), &ctx);
  EXPECT_THAT(hist, Each(0u));
}

TEST(UtilExtract, TimeSeriesOfOneChannelAndAntenna) {
  const unsigned nsamp = 5, nchan = 3, nant = 2;
  std::vector<int8_t> b = tfs_buffer(nsamp, nchan, nant);
  // The 61 bytes hold five whole time samples of 12 bytes; the odd byte must not produce a sixth
  // output pair, which the spare element of out would reveal.
  b.push_back(1);
  std::vector<float> out(2 * nsamp + 1, 99.0f);
  ravix_extract_channel(out.data(), b.data(), static_cast<int64_t>(b.size()), 2, 1, nchan, nant);
  for (unsigned t = 0; t < nsamp; ++t) {
    const int8_t re = re_at(b, t, 2, 1, nchan, nant);
    EXPECT_EQ(out[2 * t], re);
    EXPECT_EQ(out[2 * t + 1], -re - 1);
  }
  EXPECT_EQ(out.back(), 99.0f);
}

TEST(UtilExtract, SelectionOutsideTheFrameWritesNothing) {
  const std::vector<int8_t> b = tfs_buffer(2, 3, 2);
  // Each index is tried one past its end and at -1. Channel 3 unchecked would land on channel 0 of
  // the next time sample, a valid address with the wrong data.
  for (auto [channel, antenna] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
    std::vector<float> out(4, 99.0f);
    ravix_extract_channel(out.data(), b.data(), static_cast<int64_t>(b.size()), channel, antenna, 3, 2);
    EXPECT_THAT(out, Each(99.0f)) << channel << " " << antenna;
  }
}

// The row count is an argument and the row length is the context's channel count: element (t, c)
// moves from t * 3 + c to c * 2 + t, so 10 goes from index 3 to index 1.
TEST(UtilTranspose, RowsBecomeColumns) {
  const ravix_util_t ctx = test_context(3, 1);
  const std::vector<float> in{0, 1, 2, 10, 11, 12};
  std::vector<float> out(6);
  ravix_transpose(out.data(), in.data(), 2, &ctx);
  EXPECT_THAT(out, ElementsAre(0, 10, 1, 11, 2, 12));
}

// The elements beyond the count keep their 2, which shows that the count is in elements and is not
// overrun.
TEST(UtilClear, ZeroesExactlyNElements) {
  std::vector<float> f(5, 2.0f);
  ravix_zero_float(f.data(), 4);
  EXPECT_THAT(f, ElementsAre(0, 0, 0, 0, 2));
  std::vector<unsigned> u(5, 2);
  ravix_zero_uint(u.data(), 3);
  EXPECT_THAT(u, ElementsAre(0, 0, 0, 2, 2));
}

}  // namespace
