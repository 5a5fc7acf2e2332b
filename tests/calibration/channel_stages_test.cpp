// The device stages that keep the calibration chain on the device: channels
// of a TFS block apart, excision that records its decisions, and spectra
// zero-padded for the lag search. Each bit for bit against its plain
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

namespace {

struct BlockShape {
  uint32_t nchan, nant, ndat;
};

class ChannelsApart : public ::testing::TestWithParam<BlockShape> {};

TEST_P(ChannelsApart, MatchesTheReference) {
  const BlockShape s = GetParam();
  const std::vector<uint8_t> tfs = random_bytes(2 * size_t{s.nchan} * s.nant * s.ndat, s.nchan * 31 + s.nant);
  gpu::DeviceArray<uint8_t> d_in(tfs);
  gpu::DeviceArray<uint8_t> d_out(tfs.size(), uint8_t{0xa5});
  ravix_transpose_TFS_to_FTS(d_in.get(), d_out.get(), d_in.bytes(), s.nchan, s.nant, nullptr);
  synchronize();
  EXPECT_EQ(d_out.download(), calib_ref::transpose_TFS_to_FTS(tfs, s.nchan, s.nant));
}

// Besides the pipeline's shape and tiny ones: time samples, channels and
// antennas that do not fill the last tile of their axis (an odd antenna count
// groups 11 channels a tile; 33 and 70 take one channel a tile, unpadded; 2100
// antennas are split into two tiles of antennas), and a single time sample.
INSTANTIATE_TEST_SUITE_P(Shapes, ChannelsApart,
                         ::testing::Values(BlockShape{32, 16, 64}, BlockShape{1, 2, 5}, BlockShape{3, 5, 7},
                                           BlockShape{7, 1, 300}, BlockShape{5, 3, 1}, BlockShape{13, 3, 45},
                                           BlockShape{40, 16, 33}, BlockShape{3, 33, 70}, BlockShape{2, 70, 33},
                                           BlockShape{2, 2100, 3}, BlockShape{33, 1, 65}),
                         [](const auto& info) {
                           const BlockShape& s = info.param;
                           return std::to_string(s.nchan) + "chan" + std::to_string(s.nant) + "ant" +
                                  std::to_string(s.ndat) + "dat";
                         });

// Bytes beyond the last whole time sample of every channel are neither read
// nor written.
TEST(ChannelsApartEdge, LeavesBytesBeyondTheLastWholeSampleAlone) {
  const uint32_t nchan = 3, nant = 2, ndat = 4;
  const size_t whole = 2 * size_t{nchan} * nant * ndat;
  std::vector<uint8_t> tfs = random_bytes(whole + 7, 3);
  gpu::DeviceArray<uint8_t> d_in(tfs);
  gpu::DeviceArray<uint8_t> d_out(tfs.size(), uint8_t{0xa5});
  ravix_transpose_TFS_to_FTS(d_in.get(), d_out.get(), d_in.bytes(), nchan, nant, nullptr);
  synchronize();
  const std::vector<uint8_t> out = d_out.download();
  tfs.resize(whole);
  const std::vector<uint8_t> want = calib_ref::transpose_TFS_to_FTS(tfs, nchan, nant);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(whole)), want);
  for (size_t i = whole; i < out.size(); ++i) EXPECT_EQ(out[i], 0xa5) << "byte " << i;
}

struct PadShape {
  uint32_t nrow, npt, padded;
};

class ZeroPad : public ::testing::TestWithParam<PadShape> {};

TEST_P(ZeroPad, MatchesTheReference) {
  const PadShape s = GetParam();
  const std::vector<float2> in = random_float2s(size_t{s.nrow} * s.npt, s.npt + s.padded);
  gpu::DeviceArray<float2> d_in(in);
  // Not a number everywhere first: the zeros between must be written.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  gpu::DeviceArray<float2> d_out(size_t{s.nrow} * s.padded, float2{nan, nan});
  ravix_zero_pad_spectra(d_in.get(), d_out.get(), s.nrow, s.npt, s.padded, nullptr);
  synchronize();
  EXPECT_TRUE(same_float2s(d_out.download(), calib_ref::zero_pad_spectra(in, s.nrow, s.npt, s.padded)));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ZeroPad,
                         ::testing::Values(PadShape{3, 64, 512}, PadShape{2, 5, 9}, PadShape{4, 8, 8},
                                           PadShape{1, 1, 4}, PadShape{2, 40, 100}),
                         [](const auto& info) {
                           const PadShape& s = info.param;
                           return std::to_string(s.nrow) + "x" + std::to_string(s.npt) + "to" +
                                  std::to_string(s.padded);
                         });

// Gaussian noise with a tone in some windows and one window of zeros (whose
// SK is not a number: kept, and so not flagged, though all its samples are 0).
std::vector<float2> noise_with_interference(uint32_t nant, uint64_t ndat, uint32_t M) {
  std::vector<float2> data = gaussian_float2s(nant * ndat, 17);
  for (uint64_t t = 0; t < M; ++t) {
    data[2 * M + t] = float2{3.0f * std::cos(0.3f * t), 3.0f * std::sin(0.3f * t)};
    data[(nant - 1) * ndat + t] = float2{0.0f, 0.0f};
  }
  return data;
}

struct ExcisionShape {
  uint32_t nant, M, windows;
};

class ExcisionFlags : public ::testing::TestWithParam<ExcisionShape> {};

// The samples as ravix_skzap leaves them, and one flag per window saying
// whether that window was zeroed.
TEST_P(ExcisionFlags, RecordTheDecisionsOfTheZeroing) {
  const ExcisionShape s = GetParam();
  const uint64_t ndat = uint64_t{s.M} * s.windows;
  const float lower = 0.8f, upper = 1.2f;
  std::vector<float2> want = noise_with_interference(s.nant, ndat, s.M);
  gpu::DeviceArray<float2> d_flagged(want);
  gpu::DeviceArray<float2> d_plain(want);
  gpu::DeviceArray<uint8_t> d_flags(size_t{s.nant} * s.windows, uint8_t{7});
  ravix_skzap_flagged(d_flagged.get(), d_flags.get(), d_flagged.bytes(), s.nant, s.M, lower, upper, nullptr);
  ravix_skzap(d_plain.get(), d_plain.bytes(), s.nant, s.M, lower, upper, nullptr);
  synchronize();
  const std::vector<uint8_t> want_flags = calib_ref::skzap_flagged(want, s.nant, ndat, s.M, lower, upper);
  EXPECT_EQ(d_flags.download(), want_flags);
  EXPECT_TRUE(same_float2s(d_flagged.download(), want));
  EXPECT_TRUE(same_float2s(d_plain.download(), want));
  // The limits are tight enough that both decisions occur.
  EXPECT_NE(std::count(want_flags.begin(), want_flags.end(), 1), 0);
  EXPECT_NE(std::count(want_flags.begin(), want_flags.end(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExcisionFlags,
                         ::testing::Values(ExcisionShape{3, 64, 6}, ExcisionShape{2, 256, 4},
                                           ExcisionShape{4, 100, 5}),
                         [](const auto& info) {
                           const ExcisionShape& s = info.param;
                           return std::to_string(s.nant) + "ant" + std::to_string(s.M) + "x" +
                                  std::to_string(s.windows);
                         });

}  // namespace
