/* Seeded random data for the calibration tests and benchmarks. */
#ifndef RAVIX_TESTS_CALIBRATION_TEST_DATA_H
#define RAVIX_TESTS_CALIBRATION_TEST_DATA_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ravix_gpu_runtime.h"

/* Draws both components uniformly from -scale up to, but not including, scale. Braces evaluate
   left to right, so x always takes the draw before y and a seed repeats its sequence under the
   same standard library. */
inline std::vector<float2> random_float2s(size_t count, uint32_t seed, float scale = 4.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-scale, scale);
  std::vector<float2> values(count);
  for (float2& v : values) v = float2{uniform(rng), uniform(rng)};
  return values;
}

/* Complex Gaussian noise of unit power per sample. */
inline std::vector<float2> gaussian_float2s(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  /* x and y each have variance 0.5, so the mean of x*x + y*y is 1. */
  std::normal_distribution<float> normal(0.0f, std::sqrt(0.5f));
  std::vector<float2> values(count);
  for (float2& v : values) v = float2{normal(rng), normal(rng)};
  return values;
}

inline std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  /* Drawn as int because the standard does not allow uint8_t as this distribution's type. */
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> values(count);
  for (uint8_t& v : values) v = static_cast<uint8_t>(byte(rng));
  return values;
}

#endif /* RAVIX_TESTS_CALIBRATION_TEST_DATA_H */
