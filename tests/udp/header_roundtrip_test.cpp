// Encoding then decoding in one generation returns every field that the
// generation carries and leaves every other field as the caller set it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "header_examples.h"
#include "header_fields.h"

namespace ravix_test {
namespace {

using Encoder = void (*)(uint8_t*, const ravix_header_t*);
using Decoder = void (*)(const uint8_t*, ravix_header_t*);

constexpr uint64_t kMaxSeq = std::numeric_limits<uint64_t>::max();

// The constants below fill this by position, so reordering members would change their meaning,
// often without a compile error.
struct Shape {
  uint16_t word_a, word_b;
  uint32_t count_c, nbit, nant, nchan, nframe, nsamp, ant_id, ant_id2;
  uint8_t ant_flag, ant_flag2;
  uint64_t seq;
};

ravix_header_t record_of(const Shape& s) {
  // Zeroing first gives any field not copied here a known value.
  ravix_header_t h{};
  h.word_a = s.word_a;
  h.word_b = s.word_b;
  h.count_c = s.count_c;
  h.nbit = s.nbit;
  h.nant = s.nant;
  h.nchan = s.nchan;
  h.nframe = s.nframe;
  h.nsamp = s.nsamp;
  h.ant_id = s.ant_id;
  h.ant_id2 = s.ant_id2;
  h.ant_flag = s.ant_flag;
  h.ant_flag2 = s.ant_flag2;
  h.seq = s.seq;
  return h;
}

// What a decoder into a marker-filled record returns for each generation.
ravix_header_t expect_base(const ravix_header_t& in) {
  // nsamp and the antenna fields stay at the marker, because the base decoder does not write them.
  ravix_header_t e = marker_record();
  e.word_a = in.word_a;
  e.word_b = in.word_b;
  e.count_c = in.count_c;
  e.nbit = in.nbit;
  e.nant = in.nant;
  e.nchan = in.nchan;
  e.nframe = in.nframe;
  e.seq = in.seq;
  return e;
}

// word_a, word_b and count_c keep the marker: v1 does not carry them.
ravix_header_t expect_v1_multi(const ravix_header_t& in) {
  ravix_header_t e = marker_record();
  e.nbit = in.nbit;
  e.nant = in.nant;
  e.nchan = in.nchan;
  e.nframe = in.nframe;
  e.ant_id = in.ant_id;
  e.ant_id2 = in.ant_id2;
  e.ant_flag = in.ant_flag;
  e.ant_flag2 = in.ant_flag2;
  e.seq = in.seq;
  // v1 writes nsamp even in the multi-channel form, as zero rather than leaving the old value.
  e.nsamp = 0;
  return e;
}

ravix_header_t expect_v2_multi(const ravix_header_t& in) {
  ravix_header_t e = expect_v1_multi(in);
  // Undoes the zero from the v1 expectation, since v2 leaves nsamp untouched in the multi-channel
  // form.
  e.nsamp = marker_record().nsamp;
  e.word_b = in.word_b;
  e.count_c = in.count_c;
  return e;
}

ravix_header_t expect_v1_single(const ravix_header_t& in) {
  ravix_header_t e = expect_v1_multi(in);
  e.nsamp = in.nsamp;
  // Both identifiers come back fixed, whatever was encoded; kSingleLargest goes in with 7 and 7
  // and still returns 2 and 3.
  e.ant_id = 2;
  e.ant_id2 = 3;
  return e;
}

// In the single-channel form the v2 decoder still reads word_b and count_c
// from their bits, which there hold the marker nibbles and nsamp - 1.
ravix_header_t expect_v2_single(const ravix_header_t& in) {
  ravix_header_t e = expect_v1_single(in);
  const uint32_t field = (in.nsamp - 1) & 0xFFFF;
  // For nsamp 65536 the field is 0xFFFF, so word_b is 0x45FF and count_c wraps from 256 to 0. For
  // nsamp 1 the field is 0, giving 0x4500 and 1.
  e.word_b = static_cast<uint16_t>(0x4500 | (field >> 8));
  e.count_c = ((field & 0xFF) + 1) & 0xFF;
  return e;
}

// Ties an encoder and decoder of one generation to the function that predicts their result. The
// prediction must also match the form that the shape's nchan selects.
struct RoundTrip {
  std::string name;
  Encoder encode;
  Decoder decode;
  ravix_header_t (*expect)(const ravix_header_t&);
  Shape shape;
};

// GoogleTest finds this by argument-dependent lookup and shows the name instead of a dump of the
// object's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class HeaderRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(HeaderRoundTrip, ReturnsCarriedFieldsAndKeepsTheRest) {
  const RoundTrip& c = GetParam();
  const ravix_header_t in = record_of(c.shape);
  const HeaderBytes bytes = encoded(c.encode, in);
  ravix_header_t out = marker_record();
  c.decode(bytes.data(), &out);
  // The comparison covers every field, so a write to a field that should be left alone fails as
  // well as a wrong value.
  EXPECT_EQ(first_difference(out, c.expect(in)), "");
}

// word_a, word_b, count_c, nbit, nant, nchan, nframe, nsamp, ant_id, ant_id2, ant_flag, ant_flag2, seq
constexpr Shape kSmallest = {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Used with the base pair only: there 256 channels and a count of 256 survive, while v1 and v2
// would return 0 for them.
constexpr Shape kLargest = {0xFFFF, 0xFFFF, 256, 16, 16, 256, 16, 65536, 7, 7, 1, 1, kMaxSeq};
// Shared by all three generations. Its nsamp of 1234 must not come back, because 200 channels
// select the multi-channel form.
constexpr Shape kTypical = {0xBEEF, 0x1234, 77, 4, 9, 200, 7, 1234, 6, 1, 1, 0, 0x0102030405060708ull};
// Two channels is the least that stays in the multi-channel form.
constexpr Shape kMultiSmallest = {0, 0, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0};
// 255 is the largest channel count and the largest count_c that v1 and v2 return unchanged.
constexpr Shape kMultiLargest = {0xFFFF, 0xFFFF, 255, 16, 16, 255, 16, 0, 7, 7, 1, 1, kMaxSeq};
// 65536 is the largest nsamp that fits, stored as 0xFFFF in 16 bits.
constexpr Shape kSingleLargest = {0, 0, 1, 16, 16, 1, 16, 65536, 7, 7, 1, 1, kMaxSeq};
constexpr Shape kSingleSmallest = {0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
// Zero channels also select the single-channel form, and nchan still decodes as 0, not 1.
constexpr Shape kSingleNoChannel = {0, 0, 1, 8, 2, 0, 4, 4096, 5, 6, 0, 1, 42};

// The names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    AllGenerations, HeaderRoundTrip,
    testing::Values(RoundTrip{"base_smallest", ravix_encode, ravix_decode, expect_base, kSmallest},
                    RoundTrip{"base_largest", ravix_encode, ravix_decode, expect_base, kLargest},
                    RoundTrip{"base_typical", ravix_encode, ravix_decode, expect_base, kTypical},
                    RoundTrip{"v1_smallest", ravix_encode_v1, ravix_decode_v1, expect_v1_multi, kMultiSmallest},
                    RoundTrip{"v1_largest", ravix_encode_v1, ravix_decode_v1, expect_v1_multi, kMultiLargest},
                    RoundTrip{"v1_typical", ravix_encode_v1, ravix_decode_v1, expect_v1_multi, kTypical},
                    RoundTrip{"v2_smallest", ravix_encode_v2, ravix_decode_v2, expect_v2_multi, kMultiSmallest},
                    RoundTrip{"v2_largest", ravix_encode_v2, ravix_decode_v2, expect_v2_multi, kMultiLargest},
                    RoundTrip{"v2_typical", ravix_encode_v2, ravix_decode_v2, expect_v2_multi, kTypical},
                    RoundTrip{"v1_single_smallest", ravix_encode_v1, ravix_decode_v1, expect_v1_single, kSingleSmallest},
                    RoundTrip{"v1_single_largest", ravix_encode_v1, ravix_decode_v1, expect_v1_single, kSingleLargest},
                    RoundTrip{"v1_single_no_channel", ravix_encode_v1, ravix_decode_v1, expect_v1_single,
                              kSingleNoChannel},
                    RoundTrip{"v2_single_smallest", ravix_encode_v2, ravix_decode_v2, expect_v2_single, kSingleSmallest},
                    RoundTrip{"v2_single_largest", ravix_encode_v2, ravix_decode_v2, expect_v2_single, kSingleLargest},
                    RoundTrip{"v2_single_no_channel", ravix_encode_v2, ravix_decode_v2, expect_v2_single,
                              kSingleNoChannel}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

}  // namespace
}  // namespace ravix_test
