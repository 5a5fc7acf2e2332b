// Data and timing for the benchmarks of the reordering, rephasing and summing
// kernels.
#ifndef RAVIX_BENCH_BEAMFORMER_TRANSPOSE_BENCH_DEVICE_H
#define RAVIX_BENCH_BEAMFORMER_TRANSPOSE_BENCH_DEVICE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "device_array.h"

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
  const gpu::Stream stream;
  for (auto _ : state) {
    gpu::check_cuda(launch(stream.get()), "launch");
    stream.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

#endif
