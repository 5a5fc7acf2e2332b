// Device copies of host arrays for the benchmarks of the reordering, rephasing
// and summing kernels; a failing runtime call stops the benchmark program.
#ifndef RAVIX_BENCH_BEAMFORMER_TRANSPOSE_BENCH_DEVICE_H
#define RAVIX_BENCH_BEAMFORMER_TRANSPOSE_BENCH_DEVICE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ravix_gpu_runtime.h"

inline void require_success(cudaError_t status, const char* what) {
  if (status == cudaSuccess) return;
  std::fprintf(stderr, "%s failed: %s\n", what, cudaGetErrorString(status));
  std::exit(1);
}

template <class T>
class DeviceCopy {
 public:
  explicit DeviceCopy(const std::vector<T>& host) : bytes_(host.size() * sizeof(T)) {
    require_success(cudaMalloc(reinterpret_cast<void**>(&data_), bytes_), "cudaMalloc");
    require_success(cudaMemcpy(data_, host.data(), bytes_, cudaMemcpyHostToDevice), "cudaMemcpy");
  }
  DeviceCopy(const DeviceCopy&) = delete;
  DeviceCopy& operator=(const DeviceCopy&) = delete;
  ~DeviceCopy() { cudaFree(data_); }
  T* get() const { return data_; }
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t bytes_;
  T* data_ = nullptr;
};

inline std::vector<uint16_t> bench_words(size_t count) {
  std::mt19937 generator(1);
  std::vector<uint16_t> words(count);
  for (uint16_t& w : words) w = static_cast<uint16_t>(generator());
  return words;
}

// Runs one launch per iteration and waits for it, so that each iteration
// times the kernel's whole execution.
template <class Launch>
void time_launches(benchmark::State& state, uint64_t bytes, Launch launch) {
  cudaStream_t stream = nullptr;
  require_success(cudaStreamCreate(&stream), "cudaStreamCreate");
  for (auto _ : state) {
    require_success(static_cast<cudaError_t>(launch(stream)), "launch");
    require_success(cudaStreamSynchronize(stream), "cudaStreamSynchronize");
  }
  cudaStreamDestroy(stream);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

#endif
