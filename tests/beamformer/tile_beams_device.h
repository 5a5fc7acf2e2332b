// Test helpers shared by the beam-forming tests: device arrays that free
// themselves and a stream per test.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ravix_gpu_runtime.h"
#include "tile_beams_data.h"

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

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DEVICE_H
