/*
 * GoogleTest helpers of the calibration tests: bit-for-bit comparison of
 * float results, synchronisation, device limits. Includes the random data
 * every test uses.
 */
#ifndef RAVIX_TESTS_CALIBRATION_GPU_TEST_H
#define RAVIX_TESTS_CALIBRATION_GPU_TEST_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ravix_gpu_runtime.h"
#include "test_data.h"

inline void synchronize() { ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess); }

/* Equal bits, or both not a number (a GPU and the host may differ in the
 * payload of a NaN). */
inline bool same_float(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline ::testing::AssertionResult same_floats(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (!same_float(got[i], want[i])) {
      return ::testing::AssertionFailure() << "first difference at " << i << ": " << got[i] << " vs " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_float2s(const std::vector<float2>& got, const std::vector<float2>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (!same_float(got[i].x, want[i].x) || !same_float(got[i].y, want[i].y)) {
      return ::testing::AssertionFailure() << "first difference at " << i << ": (" << got[i].x << ", " << got[i].y
                                           << ") vs (" << want[i].x << ", " << want[i].y << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

inline int device_max_threads() {
  cudaDeviceProp prop{};
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  return prop.maxThreadsPerBlock;
}

#endif /* RAVIX_TESTS_CALIBRATION_GPU_TEST_H */
