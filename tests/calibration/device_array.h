/*
 * Test helpers over the CUDA runtime API: a device array that frees itself,
 * bit-for-bit comparison of float results, seeded random data.
 */
#ifndef RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H
#define RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ravix_gpu_runtime.h"

template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t count) : count_(count) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr_), bytes() == 0 ? 1 : bytes()), cudaSuccess);
  }
  explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) { write(host); }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  ~DeviceArray() { cudaFree(ptr_); }

  T* get() const { return ptr_; }
  size_t bytes() const { return count_ * sizeof(T); }
  void write(const std::vector<T>& host) {
    EXPECT_EQ(cudaMemcpy(ptr_, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  }
  std::vector<T> read() const {
    std::vector<T> host(count_);
    EXPECT_EQ(cudaMemcpy(host.data(), ptr_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  size_t count_;
  T* ptr_ = nullptr;
};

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
  std::normal_distribution<float> normal(0.0f, std::sqrt(0.5f));
  std::vector<float2> values(count);
  for (float2& v : values) v = float2{normal(rng), normal(rng)};
  return values;
}

inline std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> values(count);
  for (uint8_t& v : values) v = static_cast<uint8_t>(byte(rng));
  return values;
}

inline int device_max_threads() {
  cudaDeviceProp prop{};
  EXPECT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  return prop.maxThreadsPerBlock;
}

#endif /* RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H */
