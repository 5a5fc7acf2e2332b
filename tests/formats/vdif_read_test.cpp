// VDIF recordings: codes of every bit width unpacked and given their values,
// threads as signals, frames out of order, invalid and absent frames read as
// zeros and counted, the start time from the reference epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ravix_formats.h"
#include "recording_files.h"

namespace {

using namespace ravix_test;

// The value of each code of complex data, as the format documentation
// states it: 1 bit -1, 1; 2 bits -3, -1, 1, 3; 4 and 8 bits offset binary.
int expected_value(uint32_t bits, uint32_t code) {
  switch (bits) {
    case 1: return code == 0 ? -1 : 1;
    case 2: return int(code) * 2 - 3;
    case 4: return int(code) - 8;
    default: return int(code) - 128;
  }
}

constexpr uint32_t kSpf = 16, kNchan = 2;  // 64 bits at 1 bit: whole 8-byte words

// Code of value p (0 real, 1 imaginary) of channel c at time t of a thread.
uint8_t code_of(uint32_t bits, uint64_t t, uint32_t c, int p, uint32_t thread) {
  return uint8_t((t * 5 + c * 3 + uint32_t(p) + thread * 7) % (1u << bits));
}

std::vector<uint8_t> frame_codes(uint32_t bits, uint64_t set, uint32_t thread) {
  std::vector<uint8_t> codes;
  for (uint64_t t = set * kSpf; t < (set + 1) * kSpf; ++t)
    for (uint32_t c = 0; c < kNchan; ++c)
      for (int p = 0; p < 2; ++p) codes.push_back(code_of(bits, t, c, p, thread));
  return codes;
}

class VdifBits : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VdifBits, ThreadsInvalidAndAbsentFrames) {
  const uint32_t bits = GetParam();
  // Threads 7 and 3, three frame times; written out of order, with the
  // frame of time 1 of thread 7 marked invalid and that of time 2 of
  // thread 3 left out.
  const uint32_t threads[] = {7, 3};
  std::string file;
  for (const uint64_t set : {1, 0, 2})
    for (const uint32_t thread : threads) {
      if (set == 2 && thread == 3) continue;
      VdifFrame f;
      f.bits = bits;
      f.log2_nchan = 1;
      f.thread = thread;
      f.frame_nr = uint32_t(10 + set);
      f.invalid = set == 1 && thread == 7;
      f.rate_khz = kSpf;  // 1000 frames a second
      file += vdif_frame(f, frame_codes(bits, set, thread));
    }
  const std::string path = temp_path("rec.vdif");
  write_file(path, file);
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  std::unique_ptr<ravix_recording_t, void (*)(ravix_recording_t*)> rec(ravix_recording_open(path.c_str(), nullptr, error),
                                                                       ravix_recording_close);
  ASSERT_TRUE(rec) << error;
  const ravix_recording_info_t* info = ravix_recording_info(rec.get());
  EXPECT_EQ(info->kind, RAVIX_FORMAT_VDIF);
  EXPECT_EQ(info->nchan, kNchan);
  EXPECT_EQ(info->nsig, 2u);
  EXPECT_EQ(info->nbit, bits);
  EXPECT_EQ(info->nsamp, 3 * kSpf);
  EXPECT_EQ(info->missing, 2u);
  EXPECT_DOUBLE_EQ(info->tsamp_s, 1.0 / (kSpf * 1000));
  // 2014-01-01 is MJD 56658; 1000 s and 10 frames of 1 ms after it.
  EXPECT_NEAR(info->mjd_start, 56658 + 1000.010 / 86400, 1e-11);

  std::vector<int8_t> got(info->nsamp * kNchan * 2 * 2);
  ASSERT_EQ(ravix_recording_read(rec.get(), got.data(), info->nsamp, error), int64_t(info->nsamp)) << error;
  for (uint64_t t = 0; t < info->nsamp; ++t)
    for (uint32_t c = 0; c < kNchan; ++c)
      for (uint32_t s = 0; s < 2; ++s)
        for (int p = 0; p < 2; ++p) {
          const uint32_t thread = s == 0 ? 3 : 7;  // signals in thread order
          const bool absent = (t / kSpf == 1 && thread == 7) || (t / kSpf == 2 && thread == 3);
          const int want = absent ? 0 : expected_value(bits, code_of(bits, t, c, p, thread));
          ASSERT_EQ(got[((t * kNchan + c) * 2 + s) * 2 + p], want) << "t " << t << " c " << c << " s " << s;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, VdifBits, ::testing::Values(1u, 2u, 4u, 8u));

// Real samples: a tone at the centre of channel 4 of a 16-point transform
// (codes 12, 8, 4, 8, repeated: levels 4/2.95, 0, -4/2.95, 0) comes out as
// one complex value in channel 4, exactly: 8 x (4/2.95) x 8 / sqrt(16),
// rounded, with every other channel zero.
TEST(VdifReal, ToneLandsInItsChannel) {
  const uint32_t n = 8;  // 2n real samples per spectrum
  std::vector<uint8_t> codes;
  for (uint32_t t = 0; t < 4 * 2 * n; ++t) codes.push_back(uint8_t(t % 4 == 0 ? 12 : t % 4 == 2 ? 4 : 8));
  VdifFrame f;
  f.bits = 4;
  f.complex_data = false;
  f.rate_khz = 32;  // 64000 real samples a second: 1000 frames of 64
  const std::string path = temp_path("real.vdif");
  write_file(path, vdif_frame(f, codes));
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  const ravix_open_options_t options{0, 0, 0, n};
  std::unique_ptr<ravix_recording_t, void (*)(ravix_recording_t*)> rec(
      ravix_recording_open(path.c_str(), &options, error), ravix_recording_close);
  ASSERT_TRUE(rec) << error;
  const ravix_recording_info_t* info = ravix_recording_info(rec.get());
  EXPECT_EQ(info->real_input, 1u);
  ASSERT_EQ(info->nchan, n);
  ASSERT_EQ(info->nsamp, 4u);
  EXPECT_DOUBLE_EQ(info->tsamp_s, 2.0 * n / 64000);
  EXPECT_DOUBLE_EQ(info->chan_bw_mhz, 0.032 / n);
  std::vector<int8_t> got(4 * n * 2);
  ASSERT_EQ(ravix_recording_read(rec.get(), got.data(), 4, error), 4) << error;
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t c = 0; c < n; ++c) {
      EXPECT_EQ(got[(t * n + c) * 2], c == 4 ? 22 : 0) << "t " << t << " c " << c;
      EXPECT_EQ(got[(t * n + c) * 2 + 1], 0) << "t " << t << " c " << c;
    }
}

}  // namespace
