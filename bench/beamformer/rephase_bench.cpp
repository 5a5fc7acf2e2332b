// Rephasing and the antenna sum on the host execution layer against their
// plain references on the same data: 16 channels x 16 antennas x 1024 samples
// (512 KiB).
#include <benchmark/benchmark.h>

#include <cmath>

#include "device_array.h"
#include "ravix_cuda.h"
#include "rephase_reference.h"
#include "transpose_bench_device.h"

namespace {

// 16 antennas is the most that the rephasing launchers accept; one more returns
// cudaErrorInvalidValue. The buffer has 16 * 16 * 1024 = 262144 words of 2 bytes.
constexpr uint32_t nchan = 16, nant = 16;
constexpr uint64_t ndat = 1024;

// The rephasing kernel takes 32 phasors per channel, hence 512 here. Each has magnitude 1 up to
// rounding, with the angle advancing by 0.1 radian per entry.
std::vector<float2> bench_phasors() {
  std::vector<float2> phasors(nchan * 32);
  for (size_t n = 0; n < phasors.size(); ++n) phasors[n] = float2{std::cos(0.1f * n), std::sin(0.1f * n)};
  return phasors;
}

const std::vector<float> unit_scales(16, 1.0f);

// The 64 bytes are all 16 floats of unit_scales and exactly fill the constant table; a larger
// count would be refused. The device is synchronised so that the table is complete before a launch
// on whichever stream reads it. Each rephasing benchmark loads it for itself, so it does not
// depend on another having run first.
void load_unit_scales() {
  gpu::check_cuda(ravix_input_rephase_scales(nullptr, unit_scales.data(), 64), "ravix_input_rephase_scales");
  gpu::check_cuda(cudaDeviceSynchronize(), "cudaDeviceSynchronize");
}

void BM_Rephase_Kernel(benchmark::State& state) {
  load_unit_scales();
  const gpu::DeviceArray<uint16_t> buffer(bench_words(nchan * nant * ndat));
  const gpu::DeviceArray<float2> phasors(bench_phasors());
  // Rephasing works in place and the buffer is not refilled, so each launch after the first starts
  // from the previous one's output.
  time_launches(state, buffer.bytes(), [&](cudaStream_t stream) {
    return ravix_input_rephase(stream, buffer.get(), phasors.get(), buffer.bytes(), nchan, nant);
  });
}

void BM_Rephase_Reference(benchmark::State& state) {
  std::vector<uint16_t> buffer = bench_words(nchan * nant * ndat);
  const std::vector<float2> phasors = bench_phasors();
  for (auto _ : state) {
    // In place as in the kernel benchmark: the words carry over from one iteration to the next.
    rephase_reference::rephase_fst(buffer, phasors, unit_scales, nchan, nant, ndat);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size() * 2));
}

void BM_RephaseTfs_Kernel(benchmark::State& state) {
  load_unit_scales();
  const gpu::DeviceArray<uint16_t> buffer(bench_words(nchan * nant * ndat));
  time_launches(state, buffer.bytes(), [&](cudaStream_t stream) {
    // No phasor buffer is passed because this kernel computes its phasors; the last argument is
    // the channel offset, 0 here and in the reference.
    return ravix_input_rephase_TFS(stream, buffer.get(), buffer.bytes(), nchan, nant, 0);
  });
}

void BM_RephaseTfs_Reference(benchmark::State& state) {
  std::vector<uint16_t> buffer = bench_words(nchan * nant * ndat);
  for (auto _ : state) {
    rephase_reference::rephase_tfs(buffer, unit_scales, nchan, nant, 0);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size() * 2));
}

void BM_SumAnt_Kernel(benchmark::State& state) {
  const gpu::DeviceArray<uint16_t> in(bench_words(nchan * nant * ndat));
  // One word per channel and time sample, as the antennas are summed away: 16 * 1024 = 16384
  // words, a sixteenth of the input.
  const gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(nchan * ndat));
  time_launches(state, in.bytes(), [&](cudaStream_t stream) {
    return ravix_input_sum_ant(stream, in.get(), out.get(), in.bytes(), nchan, nant);
  });
}

void BM_SumAnt_Reference(benchmark::State& state) {
  const std::vector<uint16_t> in = bench_words(nchan * nant * ndat);
  for (auto _ : state) benchmark::DoNotOptimize(rephase_reference::sum_ant(in, nchan, nant, ndat));
  // Throughput counts the input only, 2 bytes per word, as the kernel benchmark does by passing
  // in.bytes().
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

// The kernels are rated by wall time, the references by the CPU time of the benchmark thread,
// which is the library's default. Compare the time columns with that in mind.
BENCHMARK(BM_Rephase_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rephase_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RephaseTfs_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RephaseTfs_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumAnt_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumAnt_Reference)->Unit(benchmark::kMillisecond);

}  // namespace
