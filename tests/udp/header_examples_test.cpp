// Worked examples of each layout, byte for byte, and what each decoder
// makes of them.
#include <gtest/gtest.h>

#include "header_examples.h"
#include "header_fields.h"

namespace ravix_test {
namespace {

// Counts are stored minus one: 40 channels become 0x27, split over the low nibble of byte 5 and
// the high nibble of byte 6. word_b 0x1A2B starts in the low nibble of byte 1.
TEST(HeaderExamples, V2EncodesExampleRecord) { EXPECT_EQ(encoded(ravix_encode_v2, example_record()), kExampleV2); }

// The v1 bytes hold no trace of word_b or count_c; their positions carry the constant digits 3,
// 40, 00 and 0.
TEST(HeaderExamples, V1EncodesExampleRecordWithFixedPrefix) {
  EXPECT_EQ(encoded(ravix_encode_v1, example_record()), kExampleV1);
}

TEST(HeaderExamples, V2DecodesEveryCarriedFieldAndLeavesWordAAndNsamp) {
  // Starting from the marker shows which fields the decoder left alone.
  ravix_header_t decoded = marker_record();
  ravix_decode_v2(kExampleV2.data(), &decoded);
  ravix_header_t expected = example_record();
  expected.word_a = marker_record().word_a;
  expected.nsamp = marker_record().nsamp;
  EXPECT_EQ(first_difference(decoded, expected), "");
}

TEST(HeaderExamples, V1DecodesShapeZeroesNsampAndLeavesWordsAndCount) {
  ravix_header_t decoded = marker_record();
  // The v1 decoder can be given v2 bytes because both layouts agree from the low nibble of byte 4
  // onward.
  ravix_decode_v1(kExampleV2.data(), &decoded);
  const ravix_header_t marker = marker_record();
  ravix_header_t expected = example_record();
  expected.word_a = marker.word_a;
  expected.word_b = marker.word_b;
  expected.count_c = marker.count_c;
  expected.nsamp = 0;
  EXPECT_EQ(first_difference(decoded, expected), "");
}

class SingleChannelExample : public testing::TestWithParam<void (*)(uint8_t*, const ravix_header_t*)> {};

TEST_P(SingleChannelExample, EncodesTheSingleChannelForm) {
  ravix_header_t h = example_record();
  h.nchan = 1;
  // 4096 is stored as 0x0FFF, across the low nibble of byte 2, byte 3 and the high nibble of byte
  // 4.
  h.nsamp = 4096;
  EXPECT_EQ(encoded(GetParam(), h), kExampleSingleChannel);
}

INSTANTIATE_TEST_SUITE_P(BothEncoders, SingleChannelExample, testing::Values(ravix_encode_v1, ravix_encode_v2));

TEST(HeaderExamples, BothDecodersReadTheSingleChannelForm) {
  for (auto decoder : {ravix_decode_v1, ravix_decode_v2}) {
    ravix_header_t h = marker_record();
    decoder(kExampleSingleChannel.data(), &h);
    EXPECT_EQ(h.nsamp, 4096u);
    EXPECT_EQ(h.nchan, 1u);
    // The identifiers are constants in this form: byte 7 is 0x3D, whose low three bits are 5, yet
    // ant_id reads 2.
    EXPECT_EQ(h.ant_id, 2u);
    EXPECT_EQ(h.ant_id2, 3u);
    EXPECT_EQ(h.ant_flag, 1u);
    EXPECT_EQ(h.ant_flag2, 0u);
    EXPECT_EQ(h.nbit, 8u);
    EXPECT_EQ(h.nant, 2u);
    EXPECT_EQ(h.nframe, 16u);
    EXPECT_EQ(h.seq, 0x123456789ull);
  }
}

TEST(HeaderExamples, V2FillsWordBAndCountFromTheSingleChannelBits) {
  ravix_header_t h = marker_record();
  ravix_decode_v2(kExampleSingleChannel.data(), &h);
  // Digit 4 from byte 1, 0x50 from byte 2 and F from byte 3.
  EXPECT_EQ(h.word_b, 0x450Fu);
  EXPECT_EQ(h.count_c, 0u);  // field 0xFF wraps
  EXPECT_EQ(h.word_a, marker_record().word_a);
}

ravix_header_t base_example_record() {
  ravix_header_t h{};
  h.word_a = 0x0102;
  h.word_b = 0x0304;
  h.count_c = 3;
  h.nbit = 8;
  h.nant = 16;
  h.nchan = 128;
  h.nframe = 4;
  h.seq = 1000;
  return h;
}

// Byte 5 packs nbit and nant as 7 and F, and the low nibble of byte 7 is spare.
constexpr HeaderBytes kBaseExample = {0x01, 0x02, 0x03, 0x04, 0x02, 0x7F, 0x7F, 0x30,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xE8};

TEST(HeaderExamples, BaseEncodesExampleRecord) { EXPECT_EQ(encoded(ravix_encode, base_example_record()), kBaseExample); }

TEST(HeaderExamples, BaseDecodesExampleAndLeavesAntennaFieldsAndNsamp) {
  ravix_header_t decoded = marker_record();
  ravix_decode(kBaseExample.data(), &decoded);
  const ravix_header_t marker = marker_record();
  ravix_header_t expected = base_example_record();
  expected.nsamp = marker.nsamp;
  expected.ant_id = marker.ant_id;
  expected.ant_id2 = marker.ant_id2;
  expected.ant_flag = marker.ant_flag;
  expected.ant_flag2 = marker.ant_flag2;
  EXPECT_EQ(first_difference(decoded, expected), "");
}

// The base decoder does not look at the version digits. It takes byte 4 as the whole count, 0x97 +
// 1, and byte 5 as nbit 1 + 1 and nant 2 + 1.
TEST(HeaderExamples, BaseDecoderReadsAV2HeaderInItsOwnLayout) {
  ravix_header_t h = marker_record();
  ravix_decode(kExampleV2.data(), &h);
  EXPECT_EQ(h.word_a, 0x0121u);
  EXPECT_EQ(h.word_b, 0xA2B0u);
  EXPECT_EQ(h.count_c, 0x98u);
  EXPECT_EQ(h.nbit, 2u);
  EXPECT_EQ(h.nant, 3u);
  EXPECT_EQ(h.nchan, 128u);
  EXPECT_EQ(h.nframe, 4u);
  EXPECT_EQ(h.seq, 0x123456789ull);
}

}  // namespace
}  // namespace ravix_test
