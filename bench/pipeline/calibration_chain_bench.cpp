// The calibration chain of one block of the default observation, through the
// pipeline's own stage (excision, fine channels, cross-power spectra,
// bandpasses and the delay search), on synthetic 8-bit voltages: complex
// samples of all antennas and channels per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "calibration_chain.h"
#include "chain_input.h"

namespace {

using namespace pipeline;

void BM_CalibrationChain(benchmark::State& state) {
  const ObservationSize size = one_block();
  const std::vector<int8_t> tfs = noise(size);
  for (auto _ : state) benchmark::DoNotOptimize(run_calibration(size, tfs, false));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * size.total_samples()));
}
BENCHMARK(BM_CalibrationChain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
