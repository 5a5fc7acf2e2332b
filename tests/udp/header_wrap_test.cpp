// Counts outside a field's range: how encoders reduce them and how the
// decoders wrap all-ones fields.
#include <gtest/gtest.h>

#include <string>

#include "header_examples.h"
#include "header_fields.h"

namespace ravix_test {
namespace {

using Encoder = void (*)(uint8_t*, const ravix_header_t*);
using Decoder = void (*)(const uint8_t*, ravix_header_t*);

// The setter changes a valid example record, so each case differs from it only in what is being
// tested. A lambda without captures converts to this plain function pointer.
struct Wrap {
  std::string name;
  Encoder encode;
  Decoder decode;
  void (*set)(ravix_header_t&);
  Field field;
  uint64_t decoded;
};

void PrintTo(const Wrap& c, std::ostream* os) { *os << c.name; }

// Each case runs one encoder and decoder pair and looks at a single decoded field.
class HeaderWrap : public testing::TestWithParam<Wrap> {};

TEST_P(HeaderWrap, EncodeThenDecodeGivesReducedValue) {
  const Wrap& c = GetParam();
  ravix_header_t in = example_record();
  c.set(in);
  const HeaderBytes bytes = encoded(c.encode, in);
  // With the marker as background, a field the decoder failed to write shows a value far from the
  // expected one.
  ravix_header_t out = marker_record();
  c.decode(bytes.data(), &out);
  // The Field value indexes both the values and the names, so a failure says which field was
  // wrong.
  EXPECT_EQ(field_values(out)[c.field], c.decoded) << kFieldNames[c.field];
}

// Encoders store a count minus one and keep the low bits: nbit 17 becomes 16, whose low four bits
// are 0, and decodes as 1. An all-ones byte decodes as 256 in the base layout but as 0 in v1 and
// v2. Identifiers and flags are only masked: 9 keeps its low three bits as 1, and flag 2 keeps bit
// 0 as 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderWrap,
    testing::Values(
        Wrap{"base_256_channels", ravix_encode, ravix_decode, [](ravix_header_t& h) { h.nchan = 256; }, kNchan, 256},
        Wrap{"base_count_256", ravix_encode, ravix_decode, [](ravix_header_t& h) { h.count_c = 256; }, kCountC, 256},
        Wrap{"base_count_0_is_256", ravix_encode, ravix_decode, [](ravix_header_t& h) { h.count_c = 0; }, kCountC,
             256},
        Wrap{"base_nbit_17_is_1", ravix_encode, ravix_decode, [](ravix_header_t& h) { h.nbit = 17; }, kNbit, 1},
        Wrap{"v1_256_channels_is_0", ravix_encode_v1, ravix_decode_v1, [](ravix_header_t& h) { h.nchan = 256; },
             kNchan, 0},
        Wrap{"v2_256_channels_is_0", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.nchan = 256; },
             kNchan, 0},
        Wrap{"v1_no_channel_is_0", ravix_encode_v1, ravix_decode_v1, [](ravix_header_t& h) { h.nchan = 0; }, kNchan,
             0},
        Wrap{"v2_no_channel_is_0", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.nchan = 0; }, kNchan,
             0},
        Wrap{"v2_count_256_is_0", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.count_c = 256; },
             kCountC, 0},
        Wrap{"v2_count_0_is_0", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.count_c = 0; }, kCountC,
             0},
        Wrap{"v1_nsamp_0_is_65536", ravix_encode_v1, ravix_decode_v1,
             [](ravix_header_t& h) {
               // nsamp is carried only in the single-channel form, so the channel count must
               // select it. Zero minus one is stored as 0xFFFF and decodes as 65536.
               h.nchan = 1;
               h.nsamp = 0;
             },
             kNsamp, 65536},
        Wrap{"v2_nsamp_65537_is_1", ravix_encode_v2, ravix_decode_v2,
             [](ravix_header_t& h) {
               // Zero channels select the same form. 65537 minus one is 0x10000, whose low 16 bits
               // are 0, so it decodes as 1.
               h.nchan = 0;
               h.nsamp = 65537;
             },
             kNsamp, 1},
        Wrap{"v2_nant_0_is_16", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.nant = 0; }, kNant, 16},
        Wrap{"v2_nframe_17_is_1", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.nframe = 17; },
             kNframe, 1},
        Wrap{"v1_ant_id_9_is_1", ravix_encode_v1, ravix_decode_v1, [](ravix_header_t& h) { h.ant_id = 9; }, kAntId,
             1},
        Wrap{"v2_ant_id2_15_is_7", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.ant_id2 = 15; },
             kAntId2, 7},
        Wrap{"v2_flag_2_is_0", ravix_encode_v2, ravix_decode_v2, [](ravix_header_t& h) { h.ant_flag = 2; }, kAntFlag,
             0},
        Wrap{"v1_flag2_3_is_1", ravix_encode_v1, ravix_decode_v1, [](ravix_header_t& h) { h.ant_flag2 = 3; },
             kAntFlag2, 1}),
    [](const testing::TestParamInfo<Wrap>& info) { return info.param.name; });

// The channel field spans the low nibble of byte 5 and the high nibble of byte 6.
uint32_t channel_field(const HeaderBytes& b) { return ((b[5] & 0x0Fu) << 4) | (b[6] >> 4); }

// 256 and 0 channels share the field value 0xFF and both decode as 0; only the first byte, 0x01
// here, still tells them apart.
TEST(HeaderWrapBytes, TwoHundredFiftySixChannelsStayMultiChannelWithAllOnesField) {
  ravix_header_t h = example_record();
  h.nchan = 256;
  for (Encoder encoder : {ravix_encode_v1, ravix_encode_v2}) {
    const HeaderBytes b = encoded(encoder, h);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(channel_field(b), 0xFFu);
  }
}

// The encoder tests the count before reducing it: 0 is below two channels, so the marker byte is
// written although the field is 0xFF.
TEST(HeaderWrapBytes, NoChannelIsWrittenInSingleChannelFormWithAllOnesField) {
  ravix_header_t h = example_record();
  h.nchan = 0;
  for (Encoder encoder : {ravix_encode_v1, ravix_encode_v2}) {
    const HeaderBytes b = encoded(encoder, h);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(channel_field(b), 0xFFu);
  }
}

TEST(HeaderWrapBytes, NsampZeroIsWrittenAsAllOnes) {
  ravix_header_t h = example_record();
  h.nchan = 1;
  h.nsamp = 0;
  const HeaderBytes b = encoded(ravix_encode_v2, h);
  // The 5 is the last marker digit; the F beside it is the top nibble of the 16-bit nsamp field.
  EXPECT_EQ(b[2], 0x5F);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4] >> 4, 0xF);
}

TEST(HeaderWrapBytes, BaseLayoutWritesZeroSpareNibble) {
  ravix_header_t h = example_record();
  // In v1 and v2 these two values would make the nibble 0xF, so a leak into the base layout would
  // show.
  h.ant_id = 7;
  h.ant_flag = 1;
  EXPECT_EQ(encoded(ravix_encode, h)[7] & 0x0F, 0);
}

class SingleChannelIdentifiers : public testing::TestWithParam<Decoder> {};

TEST_P(SingleChannelIdentifiers, AreTwoAndThreeWhateverByteSevenHolds) {
  // 0x77 sets every identifier bit and no flag, and 0x88 does the reverse, so the two kinds of bit
  // are told apart.
  for (uint8_t byte7 : {0x00, 0xFF, 0x77, 0x88}) {
    HeaderBytes b = kExampleSingleChannel;
    b[7] = byte7;
    ravix_header_t h = marker_record();
    GetParam()(b.data(), &h);
    EXPECT_EQ(h.ant_id, 2u);
    EXPECT_EQ(h.ant_id2, 3u);
    // Unlike the identifiers, the flags are still read from the byte, at bits 3 and 7.
    EXPECT_EQ(h.ant_flag, (byte7 >> 3) & 1);
    EXPECT_EQ(h.ant_flag2, byte7 >> 7);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDecoders, SingleChannelIdentifiers, testing::Values(ravix_decode_v1, ravix_decode_v2));

}  // namespace
}  // namespace ravix_test
