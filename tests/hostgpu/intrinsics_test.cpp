// The rounding-pinned conversions behave as on a GPU: the named rounding
// direction, saturation outside the integer range, NaN to 0.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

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

// The fused multiply-add gives the correctly rounded a * b + c of the maths
// library, with each operand in its own role, for signed zeros, infinities,
// NaN, results that round once instead of twice, and many ordinary values.
template <class T>
void expect_fused_as_std_fma(T (*fused)(T, T, T)) {
  const T inf = std::numeric_limits<T>::infinity();
  const T tiny = std::numeric_limits<T>::denorm_min();
  const T near_one = T(1) + std::numeric_limits<T>::epsilon();
  std::vector<std::array<T, 3>> cases = {
      {2, 3, 5},         {2, 5, 3},           {5, 3, 2},         {T(-0.0), 1, T(-0.0)}, {T(-0.0), 1, 0},
      {0, -1, 0},        {inf, 0, 1},         {inf, 2, -inf},    {1, 1, NAN},           {NAN, 2, 3},
      {tiny, T(0.5), 0}, {tiny, T(-0.5), tiny}, {near_one, near_one, -1}, {near_one, -near_one, near_one},
      {std::numeric_limits<T>::max(), 2, -std::numeric_limits<T>::max()}};
  std::mt19937 rng(7);
  std::uniform_real_distribution<T> value(-1e3, 1e3);
  for (int i = 0; i < 1000; ++i) cases.push_back({value(rng), value(rng), value(rng)});
  for (const auto& [a, b, c] : cases) {
    const T got = fused(a, b, c);
    const T want = std::fma(a, b, c);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << a << " * " << b << " + " << c;
    } else {
      EXPECT_EQ(got, want) << a << " * " << b << " + " << c;
      EXPECT_EQ(std::signbit(got), std::signbit(want)) << a << " * " << b << " + " << c;
    }
  }
}

TEST(Arithmetic, FusedMultiplyAddIsTheMathsLibrarysInEveryCase) {
  expect_fused_as_std_fma<float>([](float a, float b, float c) { return __fmaf_rn(a, b, c); });
  expect_fused_as_std_fma<double>([](double a, double b, double c) { return __fma_rn(a, b, c); });
}

}  // namespace
