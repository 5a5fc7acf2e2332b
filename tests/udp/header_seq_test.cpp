// Reading and restamping the sequence number alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "header_examples.h"

namespace ravix_test {
namespace {

// Eight different values in the sequence bytes, so a swapped or shifted read cannot give the right
// number.
constexpr HeaderBytes kSeqCounting = {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(HeaderSeq, ReadsBigEndianBytesEightToFifteen) {
  uint64_t seq = 0;
  ravix_decode_seq(kSeqCounting.data(), &seq);
  EXPECT_EQ(seq, 0x0102030405060708ull);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The fast read keeps the host's byte order: stored bytes 00 00 00 01 23 45 67 89 load with 0x89
// as the top byte. The expected value holds for little-endian hosts only, hence the guard.
TEST(HeaderSeq, FastReadIsByteReversedOnLittleEndianHost) {
  uint64_t seq = 0;
  ravix_decode_seq_fast(kExampleV2.data(), &seq);
  EXPECT_EQ(seq, 0x8967452301000000ull);
}
#endif

TEST(HeaderSeq, FastReadWorksAtAnyAlignment) {
  alignas(8) uint8_t storage[RAVIX_HEADER_BYTES + 1] = {};
  // One byte past an 8-aligned start puts the sequence number at offset 9, never a multiple of
  // eight.
  std::copy(kSeqCounting.begin(), kSeqCounting.end(), storage + 1);
  uint64_t aligned = 0;
  // The two start values differ, so a read that wrote nothing would fail the comparison.
  uint64_t unaligned = 1;
  ravix_decode_seq_fast(kSeqCounting.data(), &aligned);
  ravix_decode_seq_fast(storage + 1, &unaligned);
  EXPECT_EQ(aligned, unaligned);
}

TEST(HeaderSeq, DecodeHeaderGivesSeqAndAntennaNibble) {
  uint64_t seq = 0;
  // 99 does not fit in a nibble, so an output left unwritten is noticed.
  uint32_t nibble = 99;
  ravix_decode_header(kExampleV2.data(), &seq, &nibble);
  EXPECT_EQ(seq, 0x123456789ull);
  EXPECT_EQ(nibble, 5u + 8u);  // ant_id 5, ant_flag 1
}

TEST(HeaderSeq, DecodeHeaderOfBaseLayoutGivesTheZeroSpareNibble) {
  ravix_header_t h = example_record();
  const HeaderBytes b = encoded(ravix_encode, h);
  uint64_t seq = 0;
  uint32_t nibble = 99;
  ravix_decode_header(b.data(), &seq, &nibble);
  EXPECT_EQ(seq, h.seq);
  EXPECT_EQ(nibble, 0u);
}

TEST(HeaderSeq, RestampChangesOnlyBytesEightToFifteen) {
  HeaderBytes b = kExampleV2;
  ravix_encode_header(b.data(), 0xFEDCBA9876543210ull);
  const HeaderBytes expected = {0x01, 0x21, 0xA2, 0xB0, 0x97, 0x12, 0x7F, 0x3D,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(b, expected);
}

TEST(HeaderSeq, RestampedHeaderDecodesWithNewSeq) {
  HeaderBytes b = kExampleSingleChannel;
  ravix_encode_header(b.data(), 7);
  ravix_header_t h{};
  // A full decode shows that restamping kept the single-channel form and its nsamp bits.
  ravix_decode_v2(b.data(), &h);
  EXPECT_EQ(h.seq, 7u);
  EXPECT_EQ(h.nsamp, 4096u);
}

}  // namespace
}  // namespace ravix_test
