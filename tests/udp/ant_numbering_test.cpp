/*
 * Checks the two antenna numberings: the arithmetic one from an antenna and a second argument of 0
 * or 1, and the 16-entry table in both directions. The table is written out here so that the
 * library's array and both lookups are compared with an independent copy.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ravix_udp.h"

namespace {

constexpr uint32_t kTable[16] = {0, 2, 8, 10, 4, 6, 12, 14, 1, 3, 9, 11, 5, 7, 13, 15};

TEST(AntNumbering, PairRule) {
  EXPECT_EQ(ravix_get_ant_number(5, 1), 11u);
  EXPECT_EQ(ravix_get_ant_number(5, 0), 10u);
  // The rule is 2 * first + second, so this gives 2^32 + 1, which wraps to 1.
  EXPECT_EQ(ravix_get_ant_number(0x80000000u, 1), 1u);  // unsigned 32-bit wrap
}

TEST(AntNumbering, ForwardLookupOverTheWholeTable) {
  for (uint32_t index = 0; index < 16; ++index) {
    EXPECT_EQ(ravix_get_new_ant_number(index), kTable[index]) << index;
    EXPECT_EQ(ravix_new_ant_mapping[index], kTable[index]) << index;
  }
}

TEST(AntNumbering, ReverseLookupInvertsTheTable) {
  for (uint32_t index = 0; index < 16; ++index)
    EXPECT_EQ(ravix_get_new_ant_index(static_cast<int32_t>(kTable[index])), index) << index;
  EXPECT_EQ(ravix_get_new_ant_number(3), 10u);
  EXPECT_EQ(ravix_get_new_ant_index(10), 3u);
}

TEST(AntNumbering, NumbersOutsideTheTableGiveIndexZero) {
  for (int32_t number : {16, -1, 1000, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
    EXPECT_EQ(ravix_get_new_ant_index(number), 0u) << number;
  // Zero is also the correct index of number 0, so the result alone does not tell a caller whether
  // the number was in the table.
  EXPECT_EQ(ravix_get_new_ant_index(0), 0u);
}

}  // namespace
