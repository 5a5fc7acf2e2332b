// The beamformer chain of the default observation (16 antennas, 32 channels,
// 4096 samples a block), through the pipeline's own stage, on synthetic
// 8-bit voltages of that shape: complex samples of all antennas and channels
// per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "beamformer_chain.h"
#include "chain_input.h"
#include "synthesis.h"

namespace {

using namespace pipeline;

void BM_BeamformerChain(benchmark::State& state) {
  const ObservationSize size = one_block();
  const SyntheticObservation synthetic = make_synthetic(size, synthetic_metadata(size.nchan));
  const SkyModel &sky = synthetic.sky;
  const BeamformerInputs inputs{sky.delays, std::vector<float>(size.nant, 1.0f)};
  const std::vector<int8_t> tfs = noise(size);
  for (auto _ : state) benchmark::DoNotOptimize(run_beamformer(size, synthetic.instrument, inputs, tfs, false));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size.total_samples()));
}
BENCHMARK(BM_BeamformerChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
