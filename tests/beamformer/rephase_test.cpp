// Rephasing (FST with a phasor table, TFS with computed phasors), the scale
// table they read, and the antenna sum: worked examples and bit-exact
// comparisons with plain references over shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"
#include "rephase_reference.h"
#include "transpose_device_words.h"

using rephase_reference::imag_of;
using rephase_reference::real_of;
using rephase_reference::word_of;

namespace {

// Loads the 16 scales on the stream; antennas past `scales` get 1.
void load_scales(const gpu::Stream& stream, std::vector<float> scales) {
  scales.resize(16, 1.0f);
  ASSERT_EQ(ravix_input_rephase_scales(stream.get(), scales.data(), 64), cudaSuccess);
}

std::vector<float> random_scales(uint32_t nant, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> scale(0.25f, 2.0f);
  std::vector<float> scales(nant);
  for (float& s : scales) s = scale(generator);
  return scales;
}

// The GPU's sinf and cosf may differ from the host library's in the last
// bit, which can move a rounded code by one; the host layer runs the same
// library as the reference and must match exactly.
#ifdef RAVIX_REAL_CUDA
constexpr int trig_code_tolerance = 1;
#else
constexpr int trig_code_tolerance = 0;
#endif

void expect_codes_near(const std::vector<uint16_t>& actual, const std::vector<uint16_t>& expected, int tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t n = 0; n < actual.size(); ++n) {
    const int real_step = static_cast<int8_t>(real_of(actual[n]) - real_of(expected[n]));
    const int imag_step = static_cast<int8_t>(imag_of(actual[n]) - imag_of(expected[n]));
    ASSERT_LE(std::abs(real_step), tolerance) << "sample " << n;
    ASSERT_LE(std::abs(imag_step), tolerance) << "sample " << n;
  }
}

TEST(RephaseScales, SixtyFourBytesFillTheTableAndSixtyEightAreRefused) {
  const std::vector<float> scales(17, 1.0f);
  gpu::Stream stream;
  EXPECT_EQ(ravix_input_rephase_scales(stream.get(), scales.data(), 64), cudaSuccess);
  EXPECT_NE(ravix_input_rephase_scales(stream.get(), scales.data(), 68), cudaSuccess);
  cudaGetLastError();
  EXPECT_EQ(stream.synchronize(), cudaSuccess);
}

// One sample rephased with one phasor and one scale, all 32 table entries alike.
struct RephaseExample {
  float2 phasor;
  float scale;
  int real, imag;
  int new_real, new_imag;
};

class RephaseExamples : public testing::TestWithParam<RephaseExample> {};

TEST_P(RephaseExamples, OneSample) {
  const RephaseExample& e = GetParam();
  gpu::Stream stream;
  load_scales(stream, {e.scale});
  gpu::DeviceArray<uint16_t> buffer(std::vector<uint16_t>{word_of(e.real, e.imag)});
  gpu::DeviceArray<float2> phasors(std::vector<float2>(32, e.phasor));
  ASSERT_EQ(ravix_input_rephase(stream.get(), buffer.get(), phasors.get(), 2, 1, 1), cudaSuccess);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(buffer.download(), std::vector<uint16_t>{word_of(e.new_real, e.new_imag)});
}

INSTANTIATE_TEST_SUITE_P(Worked, RephaseExamples,
                         testing::Values(RephaseExample{{1, 0}, 1.0f, 3, 5, 3, 5},
                                         RephaseExample{{1, 0}, 1.0f, -128, 127, -128, 127},
                                         RephaseExample{{0, 1}, 1.0f, 3, 5, -5, 3},
                                         RephaseExample{{1, 0}, 0.5f, 3, -3, 1, -1},  // towards zero
                                         RephaseExample{{1, 0}, 2.0f, 100, 0, -56, 0},   // 200 wraps
                                         // 3 x fl(1/3) = 1 + 2^-25: the real part is a difference of
                                         // two rounded products (0), the imaginary part fused (2 x 2^-25).
                                         RephaseExample{{0x1.555556p-2f, 1}, 0x1p26f, 3, 1, 0, 80},
                                         RephaseExample{{-1, 0x1.555556p-2f}, 0x1p26f, 3, 1, -80, 2}));

TEST(Rephase, UnitPhasorAndScaleLeaveRandomDataUnchanged) {
  const uint32_t nchan = 2, nant = 3;
  const uint64_t ndat = 1030;
  const std::vector<uint16_t> data = random_words(nchan * nant * ndat, 11);
  gpu::Stream stream;
  load_scales(stream, {});
  gpu::DeviceArray<uint16_t> buffer(data);
  gpu::DeviceArray<float2> phasors(std::vector<float2>(nchan * 32, float2{1, 0}));
  ASSERT_EQ(ravix_input_rephase(stream.get(), buffer.get(), phasors.get(), buffer.bytes(), nchan, nant), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(buffer.download(), data);
}

struct Shape {
  uint32_t nchan;
  uint32_t nant;
  uint64_t ndat;
  uint64_t extra_bytes;  // a remainder shorter than one time sample of every signal
};

std::string shape_name(const testing::TestParamInfo<Shape>& info) {
  const Shape& s = info.param;
  return std::to_string(s.nchan) + "ch_" + std::to_string(s.nant) + "ant_" + std::to_string(s.ndat) + "dat_" +
         std::to_string(s.extra_bytes) + "extra";
}

void PrintTo(const Shape& s, std::ostream* os) { *os << shape_name({s, 0}); }

uint64_t bytes_of(const Shape& s) { return 2 * s.nchan * s.nant * s.ndat + s.extra_bytes; }

class RephaseMatchesReference : public testing::TestWithParam<Shape> {};

// Random phasors and scales; the remainder words keep their values.
TEST_P(RephaseMatchesReference, BitExact) {
  const Shape& s = GetParam();
  const uint64_t bytes = bytes_of(s);
  const std::vector<uint16_t> data = random_words((bytes + 1) / 2, 100 + s.nchan * s.nant);
  std::mt19937 generator(s.ndat);
  std::uniform_real_distribution<float> part(-1.0f, 1.0f);
  std::vector<float2> table(s.nchan * 32);
  for (float2& p : table) p = float2{part(generator), part(generator)};
  const std::vector<float> scales = random_scales(s.nant, s.nchan);

  gpu::Stream stream;
  load_scales(stream, scales);
  gpu::DeviceArray<uint16_t> buffer(data);
  gpu::DeviceArray<float2> phasors(table);
  ASSERT_EQ(ravix_input_rephase(stream.get(), buffer.get(), phasors.get(), bytes, s.nchan, s.nant), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);

  std::vector<uint16_t> expected = data;
  rephase_reference::rephase_fst(expected, table, scales, s.nchan, s.nant, s.ndat);
  EXPECT_EQ(buffer.download(), expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RephaseMatchesReference,
                         testing::Values(Shape{1, 1, 1, 0}, Shape{2, 3, 1025, 4}, Shape{2, 16, 40, 0},
                                         Shape{3, 5, 64, 7}, Shape{1, 2, 2048, 0}),
                         shape_name);

// Samples at time indices that are multiples of 32 have phase 0 whatever the
// channel: they are multiplied by -i in offset codes and scaled.
struct PhaseZeroExample {
  float scale;
  int real, imag;
  int new_real, new_imag;
};

class RephaseTfsPhaseZero : public testing::TestWithParam<PhaseZeroExample> {};

TEST_P(RephaseTfsPhaseZero, EverySampleAtTimes0And32) {
  const PhaseZeroExample& e = GetParam();
  const uint32_t nchan = 3, nant = 2;
  const uint64_t ndat = 33;
  gpu::Stream stream;
  load_scales(stream, std::vector<float>(nant, e.scale));
  gpu::DeviceArray<uint16_t> buffer(std::vector<uint16_t>(nchan * nant * ndat, word_of(e.real, e.imag)));
  ASSERT_EQ(ravix_input_rephase_TFS(stream.get(), buffer.get(), buffer.bytes(), nchan, nant, 17), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  const std::vector<uint16_t> result = buffer.download();
  for (uint64_t t : {0u, 32u})
    for (uint64_t n = t * nchan * nant; n < (t + 1) * nchan * nant; ++n)
      EXPECT_EQ(result[n], word_of(e.new_real, e.new_imag)) << "time " << t << ", sample " << n;
}

INSTANTIATE_TEST_SUITE_P(Worked, RephaseTfsPhaseZero,
                         testing::Values(PhaseZeroExample{1.0f, 3, 5, 5, -4},
                                         // 3.5 x fl(2/7) is just above 1: fused with the -0.5 it stays
                                         // above 0.5 and rounds to 1; rounded first it would tie to 0.
                                         PhaseZeroExample{0x1.24924ap-2f, 3, 3, 1, -2}));

struct TfsShape {
  Shape shape;
  uint32_t chan_offset;
};

class RephaseTfsMatchesReference : public testing::TestWithParam<TfsShape> {};

// Every whole sample of the buffer, the remainder's included, is rephased.
TEST_P(RephaseTfsMatchesReference, BitExactOnTheHostLayer) {
  const TfsShape& c = GetParam();
  const Shape& s = c.shape;
  const uint64_t bytes = bytes_of(s);
  const std::vector<uint16_t> data = random_words(bytes / 2, 200 + s.nchan * s.nant);
  const std::vector<float> scales = random_scales(s.nant, s.nant);
  gpu::Stream stream;
  load_scales(stream, scales);
  gpu::DeviceArray<uint16_t> buffer(data);
  ASSERT_EQ(ravix_input_rephase_TFS(stream.get(), buffer.get(), bytes, s.nchan, s.nant, c.chan_offset), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);

  std::vector<uint16_t> expected = data;
  std::vector<float> all_scales = scales;
  all_scales.resize(16, 1.0f);
  rephase_reference::rephase_tfs(expected, all_scales, s.nchan, s.nant, c.chan_offset);
  expect_codes_near(buffer.download(), expected, trig_code_tolerance);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RephaseTfsMatchesReference,
                         testing::Values(TfsShape{{1, 1, 40, 0}, 0}, TfsShape{{4, 3, 70, 2}, 7},
                                         TfsShape{{16, 16, 33, 0}, 1000}, TfsShape{{3, 2, 1100, 6}, 123456},
                                         TfsShape{{2, 1, 64, 0}, 4000000000u}),
                         [](const testing::TestParamInfo<TfsShape>& info) {
                           return shape_name({info.param.shape, info.index}) + "_offset" +
                                  std::to_string(info.param.chan_offset);
                         });

TEST(RephaseLaunch, MoreAntennasThanScalesAreRefused) {
  gpu::Stream stream;
  const std::vector<uint16_t> data(17 * 32, word_of(1, 1));
  gpu::DeviceArray<uint16_t> buffer(data);
  gpu::DeviceArray<float2> phasors(std::vector<float2>(32, float2{1, 0}));
  EXPECT_EQ(ravix_input_rephase(stream.get(), buffer.get(), phasors.get(), buffer.bytes(), 1, 17),
            cudaErrorInvalidValue);
  EXPECT_EQ(ravix_input_rephase_TFS(stream.get(), buffer.get(), buffer.bytes(), 1, 17, 0), cudaErrorInvalidValue);
  EXPECT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(buffer.download(), data);
}

// nant antennas of one channel and one time sample, antenna s holding (s + 1, 0).
std::vector<uint16_t> ramp_antennas(uint32_t nant) {
  std::vector<uint16_t> words;
  for (uint32_t s = 0; s < nant; ++s) words.push_back(word_of(static_cast<int>(s) + 1, 0));
  return words;
}

TEST(SumAnt, FourAntennasAddTheEvenOnesInOffsetCodes) {
  // (1.5 + 3.5) - 0.5 = 4.5 rounds to 4; (0.5 + 0.5) - 0.5 = 0.5 rounds to 0.
  gpu::Stream stream;
  gpu::DeviceArray<uint16_t> in(ramp_antennas(4));
  gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(1));
  ASSERT_EQ(ravix_input_sum_ant(stream.get(), in.get(), out.get(), in.bytes(), 1, 4), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(out.download(), std::vector<uint16_t>{word_of(4, 0)});
}

TEST(SumAnt, OneAntennaIsCopied) {
  const std::vector<uint16_t> data = random_words(2 * 300, 5);
  gpu::Stream stream;
  gpu::DeviceArray<uint16_t> in(data);
  gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(data.size()));
  ASSERT_EQ(ravix_input_sum_ant(stream.get(), in.get(), out.get(), in.bytes(), 2, 1), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(out.download(), data);
}

class SumAntMatchesReference : public testing::TestWithParam<Shape> {};

// Output words past nchan * ndat keep their values.
TEST_P(SumAntMatchesReference, BitExact) {
  const Shape& s = GetParam();
  const uint64_t bytes = bytes_of(s);
  const std::vector<uint16_t> data = random_words((bytes + 1) / 2, 300 + s.nchan * s.nant);
  const std::vector<uint16_t> output_before(s.nchan * s.ndat + 64, untouched_word);
  gpu::Stream stream;
  gpu::DeviceArray<uint16_t> in(data);
  gpu::DeviceArray<uint16_t> out(output_before);
  ASSERT_EQ(ravix_input_sum_ant(stream.get(), in.get(), out.get(), bytes, s.nchan, s.nant), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(out.download(),
            written_then_untouched(rephase_reference::sum_ant(data, s.nchan, s.nant, s.ndat), output_before));
}

// 1025 samples take a second block of which only thread 0 writes; the sum
// reads one antenna at a time, so it also holds for more than 16 antennas.
INSTANTIATE_TEST_SUITE_P(Shapes, SumAntMatchesReference,
                         testing::Values(Shape{1, 1, 10, 0}, Shape{3, 4, 1025, 5}, Shape{2, 16, 300, 0},
                                         Shape{5, 2, 64, 3}, Shape{2, 3, 1024, 0}, Shape{2, 17, 50, 0}),
                         shape_name);

}  // namespace
