// The beamformer chain of the default observation (16 antennas, 32 channels,
// 4096 samples a block), through the pipeline's own stage, on synthetic
// 8-bit voltages of that shape: complex samples of all antennas and channels
// per second. The baseline is one copy of the same input bytes, the least
// any chain reading them costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "beamformer_chain.h"

namespace {

using namespace pipeline;

ObservationSize one_block() {
  ObservationSize size;  // the default observation's shapes
  size.nblock = 1;
  return size;
}

std::vector<int8_t> noise(const ObservationSize& size) {
  std::vector<int8_t> tfs(size.block_bytes() * size.nblock);
  std::mt19937 rng(1);
  std::normal_distribution<float> gauss(0.0f, 6.0f);
  for (int8_t& v : tfs) v = static_cast<int8_t>(std::lround(std::clamp(gauss(rng), -127.0f, 127.0f)));
  return tfs;
}

void BM_BeamformerChain(benchmark::State& state) {
  const ObservationSize size = one_block();
  const SkyModel sky = make_sky_model(size);
  const BeamformerInputs inputs{sky.delays, std::vector<float>(size.nant, 1.0f)};
  const std::vector<int8_t> tfs = noise(size);
  for (auto _ : state) benchmark::DoNotOptimize(run_beamformer(size, sky, inputs, tfs, false));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size.total_samples()));
}
BENCHMARK(BM_BeamformerChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyChainInput(benchmark::State& state) {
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

}  // namespace
