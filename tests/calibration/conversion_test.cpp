// Byte-to-float conversion and the TS-to-ST transpose of complex 8-bit samples.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

namespace {

std::vector<float> convert(const std::vector<int8_t>& bytes, uint64_t n) {
  gpu::DeviceArray<int8_t> in(bytes);
  gpu::DeviceArray<float> out(std::vector<float>(bytes.size(), -7.0f));
  EXPECT_EQ(ravix_byte_to_float(in.get(), out.get(), n, nullptr), 0);
  synchronize();
  return out.download();
}

TEST(ByteToFloat, ConvertsTheExtremesAndZeroAsOffsetCodes) {
  const std::vector<float> got = convert({-128, -1, 0, 127}, 4);
  EXPECT_EQ(got[0], -1.0f);
  EXPECT_EQ(got[1], static_cast<float>(-0.5 / 127.5));
  EXPECT_EQ(got[2], static_cast<float>(0.5 / 127.5));
  EXPECT_EQ(got[3], 1.0f);
}

TEST(ByteToFloat, ConvertsOnlyTheFirstNValues) {
  const std::vector<float> got = convert({1, 2, 3, 4, 5}, 3);
  EXPECT_EQ(got[2], static_cast<float>(3.5 / 127.5));
  EXPECT_EQ(got[3], -7.0f);
  EXPECT_EQ(got[4], -7.0f);
}

class ByteToFloatSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(ByteToFloatSizes, MatchesTheReferenceBitForBit) {
  const std::vector<uint8_t> raw = random_bytes(GetParam(), 11u + static_cast<uint32_t>(GetParam()));
  const std::vector<int8_t> bytes(raw.begin(), raw.end());
  EXPECT_TRUE(same_floats(convert(bytes, bytes.size()), calib_ref::byte_to_float(bytes)));
}

// Fewer values than one block, exactly one block, and a grid-stride remainder.
INSTANTIATE_TEST_SUITE_P(Counts, ByteToFloatSizes, ::testing::Values(1, 300, 1024, 1025, 5000));

std::vector<float2> transpose(const std::vector<uint8_t>& bytes, uint32_t nant, size_t out_count) {
  gpu::DeviceArray<uint8_t> in(bytes);
  gpu::DeviceArray<float2> out(std::vector<float2>(out_count, float2{-99.0f, -99.0f}));
  EXPECT_EQ(ravix_transpose_TS_to_ST(in.get(), out.get(), bytes.size(), nant, nullptr), 0);
  synchronize();
  return out.download();
}

TEST(TransposeTSToST, PutsTheSecondByteIntoXAndTheFirstIntoY) {
  std::vector<uint8_t> bytes(2 * 32, 0);
  bytes[0] = 1;
  bytes[1] = 2;
  bytes[2] = 0xFF;
  bytes[3] = 0x80;
  const std::vector<float2> got = transpose(bytes, 1, 32);
  EXPECT_EQ(got[0].x, 2.0f);
  EXPECT_EQ(got[0].y, 1.0f);
  EXPECT_EQ(got[1].x, -128.0f);
  EXPECT_EQ(got[1].y, -1.0f);
}

TEST(TransposeTSToST, SplitsTwoAntennasIntoEvenAndOddSamples) {
  std::vector<uint8_t> bytes(2 * 2 * 64);
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(i % 128);
    bytes[2 * i + 1] = static_cast<uint8_t>(i / 128);
  }
  const std::vector<float2> got = transpose(bytes, 2, 128);
  for (size_t t = 0; t < 64; ++t) {
    EXPECT_EQ(got[t].y, static_cast<float>((2 * t) % 128));
    EXPECT_EQ(got[64 + t].y, static_cast<float>((2 * t + 1) % 128));
  }
}

struct TransposeShape {
  uint32_t nant;
  uint32_t ndat;
};

class TransposeShapes : public ::testing::TestWithParam<TransposeShape> {};

// Antenna counts for every thread split with 1024-thread blocks: the whole
// tile (2, 16, 32), the maximum dividing it (64, 96), halving (40, 72), and
// halving that would leave part of a warp (33, 37, 65).
TEST_P(TransposeShapes, MatchesTheReferenceBitForBit) {
  const TransposeShape shape = GetParam();
  const std::vector<uint8_t> bytes = random_bytes(size_t{2} * shape.nant * shape.ndat, shape.nant * 131u);
  EXPECT_TRUE(same_float2s(transpose(bytes, shape.nant, size_t{shape.nant} * shape.ndat),
                           calib_ref::transpose_TS_to_ST(bytes, shape.nant)));
}

INSTANTIATE_TEST_SUITE_P(Antennas, TransposeShapes,
                         ::testing::Values(TransposeShape{1, 64}, TransposeShape{2, 96}, TransposeShape{16, 64},
                                           TransposeShape{32, 32}, TransposeShape{33, 64}, TransposeShape{37, 32},
                                           TransposeShape{40, 64}, TransposeShape{64, 32}, TransposeShape{65, 32},
                                           TransposeShape{72, 32}, TransposeShape{96, 64}, TransposeShape{1, 40},
                                           TransposeShape{3, 40}, TransposeShape{33, 50}, TransposeShape{40, 100}));

// A remainder of whole words beyond the last time sample is not transposed
// and adds no block, and the last block of an ndat that is not a multiple of
// 32 stores only its samples below ndat: nothing is written past the ST array.
TEST(TransposeTSToST, IgnoresATrailingRemainderAndWritesNothingBeyondTheOutput) {
  for (auto [nant, ndat] : {std::pair{2u, 64u}, {40u, 64u}, {1u, 40u}, {3u, 40u}, {40u, 50u}}) {
    std::vector<uint8_t> bytes = random_bytes(size_t{2} * nant * ndat + 2 * nant - 2, nant);
    const size_t count = size_t{nant} * ndat;
    const std::vector<float2> got = transpose(bytes, nant, count + 64);
    bytes.resize(size_t{2} * nant * ndat);
    std::vector<float2> want = calib_ref::transpose_TS_to_ST(bytes, nant);
    want.resize(count + 64, float2{-99.0f, -99.0f});
    EXPECT_TRUE(same_float2s(got, want)) << "nant " << nant << " ndat " << ndat;
  }
}

}  // namespace
