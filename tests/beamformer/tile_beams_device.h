// Test helpers shared by the beam-forming tests: device arrays that free
// themselves, a stream per test, and random complex 8-bit samples.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ravix_gpu_runtime.h"

template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t count) : count_(count) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&data_), bytes()), cudaSuccess);
  }
  explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) {
    EXPECT_EQ(cudaMemcpy(data_, host.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  ~DeviceArray() { cudaFree(data_); }

  T* get() const { return data_; }
  size_t bytes() const { return count_ * sizeof(T); }
  std::vector<T> download() const {
    std::vector<T> host(count_);
    EXPECT_EQ(cudaMemcpy(host.data(), data_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  size_t count_;
  T* data_ = nullptr;
};

// A fixture owning one stream; Finish() waits for the stream and checks that
// the work ran without error.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cudaStreamCreate(&stream_), cudaSuccess); }
  void TearDown() override { cudaStreamDestroy(stream_); }
  void Finish() { ASSERT_EQ(cudaStreamSynchronize(stream_), cudaSuccess); }
  cudaStream_t stream_ = nullptr;
};

// Uniformly random signed bytes (complex 8-bit sample parts), reproducible.
inline std::vector<int8_t> random_codes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> code(-128, 127);
  std::vector<int8_t> codes(count);
  for (int8_t& c : codes) c = static_cast<int8_t>(code(generator));
  return codes;
}

inline std::vector<float> random_floats(size_t count, float low, float high, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> values(count);
  for (float& v : values) v = value(generator);
  return values;
}

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H
