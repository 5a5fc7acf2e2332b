// Tied-array beam on the host execution layer against the plain reference,
// on the same data: 16 antennas x 65536 samples.
#include <benchmark/benchmark.h>

#include "device_array.h"
#include "ravix_cuda.h"
#include "tie_beam_reference.h"
#include "tile_beams_data.h"

namespace {

constexpr uint32_t kAntennas = 16;
constexpr uint64_t kSamples = 65536;

// Real and imaginary parts are drawn separately from the range -1 to 1, so the phasors are not of
// unit magnitude. Antenna 3, for example, takes parts[6] and parts[7].
struct TieData {
  std::vector<int8_t> samples = random_codes(2 * kAntennas * kSamples, 1);
  std::vector<float2> phasors;
  TieData() {
    const std::vector<float> parts = random_floats(2 * kAntennas, -1.0f, 1.0f, 2);
    for (uint32_t a = 0; a < kAntennas; ++a) phasors.push_back(float2{parts[2 * a], parts[2 * a + 1]});
  }
};

void BM_TieBeamKernel(benchmark::State& state) {
  const TieData data;
  const gpu::DeviceArray<int8_t> in(data.samples);
  // One complex float per time sample, whatever the number of antennas: 65536 * 8 bytes = 512 KiB.
  const gpu::DeviceArray<float2> out(kSamples);
  const gpu::DeviceArray<float2> phasors(data.phasors);
  for (auto _ : state) {
    // The default stream is used for the launch and the synchronisation alike, so each iteration
    // includes the kernel's completion.
    ravix_tie_beam(nullptr, in.get(), out.get(), phasors.get(), data.samples.size(), kAntennas);
    cudaStreamSynchronize(nullptr);
  }
  // Items are antenna samples read, 16 * 65536 = 1048576 per iteration, not beam samples written.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAntennas * kSamples));
}
BENCHMARK(BM_TieBeamKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TieBeamReference(benchmark::State& state) {
  const TieData data;
  for (auto _ : state) benchmark::DoNotOptimize(reference_tie_beam(data.samples, data.phasors, kSamples, kAntennas));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAntennas * kSamples));
}
BENCHMARK(BM_TieBeamReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
