// Device buffers of sample words for the tests of the reordering, rephasing
// and summing kernels, through the CUDA runtime API only.
#ifndef RAVIX_TESTS_BEAMFORMER_TRANSPOSE_DEVICE_WORDS_H
#define RAVIX_TESTS_BEAMFORMER_TRANSPOSE_DEVICE_WORDS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ravix_gpu_runtime.h"

// A device copy of a host vector of words, released on destruction.
class DeviceWords {
 public:
  explicit DeviceWords(const std::vector<uint16_t>& host) : count_(host.size()) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&words_), bytes()), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(words_, host.data(), bytes(), cudaMemcpyHostToDevice), cudaSuccess);
  }
  DeviceWords(const DeviceWords&) = delete;
  DeviceWords& operator=(const DeviceWords&) = delete;
  ~DeviceWords() { cudaFree(words_); }

  uint16_t* get() const { return words_; }
  size_t bytes() const { return count_ * sizeof(uint16_t); }
  std::vector<uint16_t> read() const {
    std::vector<uint16_t> host(count_);
    EXPECT_EQ(cudaMemcpy(host.data(), words_, bytes(), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  size_t count_;
  uint16_t* words_ = nullptr;
};

// A stream created for one test and destroyed after it.
class TestStream {
 public:
  TestStream() { EXPECT_EQ(cudaStreamCreate(&stream_), cudaSuccess); }
  TestStream(const TestStream&) = delete;
  TestStream& operator=(const TestStream&) = delete;
  ~TestStream() { cudaStreamDestroy(stream_); }
  cudaStream_t get() const { return stream_; }
  cudaError_t synchronize() const { return cudaStreamSynchronize(stream_); }

 private:
  cudaStream_t stream_ = nullptr;
};

inline std::vector<uint16_t> random_words(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<unsigned> word(0, 0xffff);
  std::vector<uint16_t> words(count);
  for (uint16_t& w : words) w = static_cast<uint16_t>(word(generator));
  return words;
}

// Words a kernel must not write, placed after the output it may write.
constexpr uint16_t untouched_word = 0xa5c3;

// Host contents expected of a buffer of `total` words whose first words are
// `written` and whose rest still holds `before`.
inline std::vector<uint16_t> written_then_untouched(const std::vector<uint16_t>& written,
                                                   const std::vector<uint16_t>& before) {
  std::vector<uint16_t> expected = before;
  std::copy(written.begin(), written.end(), expected.begin());
  return expected;
}

#endif
