// The rounding-pinned conversions behave as on a GPU: the named rounding
// direction, saturation outside the integer range, NaN to 0.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "gpu_compat.h"

namespace {

TEST(Conversions, RoundInTheNamedDirection) {
  EXPECT_EQ(__float2int_rn(2.5f), 2);
  EXPECT_EQ(__float2int_rn(-2.5f), -2);
  EXPECT_EQ(__float2int_rn(3.5f), 4);
  EXPECT_EQ(__float2int_rz(-2.7f), -2);
  EXPECT_EQ(__float2int_rd(-2.2f), -3);
  EXPECT_EQ(__float2int_ru(2.2f), 3);
  EXPECT_EQ(__double2int_rd(-0.5), -1);
  EXPECT_EQ(__double2int_rd(2.5 + 0.5), 3);
}

TEST(Conversions, SaturateOutsideTheRangeAndTurnNanIntoZero) {
  EXPECT_EQ(__float2int_rn(3e9f), INT_MAX);
  EXPECT_EQ(__float2int_rz(-3e9f), INT_MIN);
  EXPECT_EQ(__double2int_rd(1e300), INT_MAX);
  EXPECT_EQ(__float2int_rn(NAN), 0);
  EXPECT_EQ(__float2ll_rn(1e30f), LLONG_MAX);
}

TEST(Arithmetic, FusedMultiplyAddRoundsOnce) {
  // a * a = 1 + 2^-11 + 2^-24 needs one bit more than a float holds.
  float a = 1.0f + 0x1p-12f;
  EXPECT_EQ(__fmaf_rn(a, a, -1.0f), 0x1p-11f + 0x1p-24f);
  EXPECT_EQ(__fadd_rn(__fmul_rn(a, a), -1.0f), 0x1p-11f);
}

}  // namespace
