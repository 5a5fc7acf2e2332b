// The input of the chain benchmarks: one block of the default observation
// (16 antennas, 32 channels, 4096 samples) of synthetic 8-bit noise; and
// their baseline, one copy of the same input bytes, the least any chain
// reading them costs.
#ifndef RAVIX_BENCH_PIPELINE_CHAIN_INPUT_H
#define RAVIX_BENCH_PIPELINE_CHAIN_INPUT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "observation.h"

namespace pipeline {

inline ObservationSize one_block() {
  ObservationSize size;  // the default observation's shapes
  size.nblock = 1;
  return size;
}

inline std::vector<int8_t> noise(const ObservationSize& size) {
  std::vector<int8_t> tfs(size.block_bytes() * size.nblock);
  std::mt19937 rng(1);
  std::normal_distribution<float> gauss(0.0f, 6.0f);
  for (int8_t& v : tfs) v = static_cast<int8_t>(std::lround(std::clamp(gauss(rng), -127.0f, 127.0f)));
  return tfs;
}

inline void BM_CopyChainInput(benchmark::State& state) {
  const ObservationSize size = one_block();
  const std::vector<int8_t> tfs = noise(size);
  std::vector<int8_t> copy(tfs.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), tfs.data(), tfs.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size.total_samples()));
}
BENCHMARK(BM_CopyChainInput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace pipeline

#endif
