// Fractional delay on the host execution layer against the plain reference,
// on the same data: 2 channels x 2 antennas x 8192 samples, 33 taps.
#include <benchmark/benchmark.h>

#include "delay_reference.h"
#include "device_array.h"
#include "ravix_cuda.h"
#include "tile_beams_bench_device.h"
#include "tile_beams_data.h"

namespace {

// The two antennas of each of the two channels make 4 signals, so the codes fill 2 * 4 * 8192 =
// 65536 bytes, two bytes per complex sample.
constexpr uint32_t kChannels = 2;
constexpr uint32_t kAntennas = 2;
constexpr uint64_t kSamples = 8192;
constexpr uint32_t kTaps = 33;
constexpr uint32_t kSignals = kChannels * kAntennas;

// Both benchmarks build this with the same arguments. The overlap holds kTaps complex samples per
// signal, 2 * 4 * 33 = 264 bytes, and there is one delay per signal.
struct DelayData {
  std::vector<int8_t> samples = random_codes(2 * kSignals * kSamples, 1);
  std::vector<int8_t> overlap = random_codes(2 * kSignals * kTaps, 2);
  std::vector<float> delays = random_floats(kSignals, -2.0f, 2.0f, 3);
};

void BM_DelayKernel(benchmark::State& state) {
  const DelayData data;
  const gpu::DeviceArray<int8_t> in(data.samples);
  const gpu::DeviceArray<int8_t> out(data.samples.size());
  const gpu::DeviceArray<int8_t> overlap(data.overlap);
  const gpu::DeviceArray<float> delays(data.delays);
  const SilencedStderr progress_lines;
  for (auto _ : state) {
    // The launcher only enqueues on the default stream, so the synchronisation belongs inside the
    // loop: without it an iteration could end before the filter has run.
    ravix_input_delay_fractional(nullptr, in.get(), out.get(), overlap.get(), delays.get(), data.samples.size(),
                                 kChannels, kAntennas, kTaps);
    cudaStreamSynchronize(nullptr);
  }
  // An item is one sample of one signal, 32768 per iteration; the taps are not counted.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSignals * kSamples));
}
BENCHMARK(BM_DelayKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DelayReference(benchmark::State& state) {
  const DelayData data;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        reference_delay(data.samples, data.overlap, data.delays, kChannels, kAntennas, kSamples, kTaps));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSignals * kSamples));
}
BENCHMARK(BM_DelayReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
