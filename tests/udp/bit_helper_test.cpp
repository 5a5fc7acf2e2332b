/*
 * Checks single-bit extraction from a 16-bit word, with bit 0 the least significant, for positions
 * inside and outside the word.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "ravix_udp.h"

namespace {

class BitFrom16 : public testing::TestWithParam<std::tuple<uint16_t, int, int>> {};

TEST_P(BitFrom16, GivesTheBitOrZeroOutsideTheWord) {
  const auto [value, bit, expected] = GetParam();
  EXPECT_EQ(ravix_get_bit_from_16(value, bit), expected);
}

// The positions outside the word use 0xFFFF, where every real bit is one, so a zero can only come
// from the range rule.
INSTANTIATE_TEST_SUITE_P(Bits, BitFrom16,
                         testing::Values(std::make_tuple(0x8001, 0, 1), std::make_tuple(0x8001, 15, 1),
                                         std::make_tuple(0x8001, 1, 0), std::make_tuple(0x0400, 10, 1),
                                         std::make_tuple(0xFFFF, 16, 0), std::make_tuple(0xFFFF, 31, 0),
                                         std::make_tuple(0xFFFF, 32, 0), std::make_tuple(0xFFFF, -1, 0),
                                         std::make_tuple(0xFFFF, 1000, 0)));

}  // namespace
