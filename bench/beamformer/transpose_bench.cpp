// The three input transposes on the host execution layer against their plain
// references on the same data: 16 channels x 16 antennas x 1024 samples (FT
// to TF: 64 channels x 4096 samples), 512 KiB per buffer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "device_array.h"
#include "ravix_cuda.h"
#include "transpose_bench_device.h"
#include "transpose_reference.h"

namespace {

// Times the transpose launchers against plain references and a bare memcpy, so a result reads both
// as a speed ratio and as a distance from the memory limit. The kernel benchmarks allocate input
// and output once, then hand a launch lambda to time_launches, which waits for the stream in every
// iteration. The references return a new result per iteration instead. Both sides draw their input
// from bench_words, whose fixed seed gives them identical words.
constexpr uint32_t nchan = 16, nant = 16;
constexpr uint64_t ndat = 1024;
// 64 x 4096 is 262144 words, the same as 16 x 16 x 1024, so the one memcpy figure serves as the
// limit for this transpose too.
constexpr uint32_t ft_nchan = 64;
constexpr uint64_t ft_ndat = 4096;

using SignalTranspose = int (*)(cudaStream_t, const void*, void*, uint64_t, uint32_t, uint32_t);

void time_tfs_to_fst(benchmark::State& state, SignalTranspose launcher) {
  const gpu::DeviceArray<uint16_t> in(bench_words(nchan * nant * ndat));
  const gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(nchan * nant * ndat));
  // The launcher is told bytes, not samples: 524288 / (16 x 16 x 2 bytes) gives back the 1024
  // samples, so the buffer size has to agree with nchan and nant.
  time_launches(state, in.bytes(), [&](cudaStream_t stream) {
    return launcher(stream, in.get(), out.get(), in.bytes(), nchan, nant);
  });
}

void BM_TfsToFst_Kernel(benchmark::State& state) { time_tfs_to_fst(state, ravix_input_transpose_TFS_to_FST); }

// The same through the padded tile (no bank conflicts on a device).
void BM_TfsToFstPadded_Kernel(benchmark::State& state) {
  time_tfs_to_fst(state, ravix_input_transpose_TFS_to_FST_padded);
}

void BM_TfsToFst_Reference(benchmark::State& state) {
  const std::vector<uint16_t> in = bench_words(nchan * nant * ndat);
  // DoNotOptimize keeps the otherwise unused result alive; without it the compiler could drop the
  // work being timed.
  for (auto _ : state) benchmark::DoNotOptimize(transpose_reference::tfs_to_fst(in, nchan, nant, ndat));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

void BM_FstToStf_Kernel(benchmark::State& state) {
  const gpu::DeviceArray<uint16_t> in(bench_words(nchan * nant * ndat));
  const gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(nchan * nant * ndat));
  time_launches(state, in.bytes(), [&](cudaStream_t stream) {
    return ravix_input_transpose_FST_to_STF(stream, in.get(), out.get(), in.bytes(), nchan, nant);
  });
}

void BM_FstToStf_Reference(benchmark::State& state) {
  const std::vector<uint16_t> in = bench_words(nchan * nant * ndat);
  for (auto _ : state) benchmark::DoNotOptimize(transpose_reference::fst_to_stf(in, nchan, nant, ndat));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

void BM_FtToTf_Kernel(benchmark::State& state) {
  const gpu::DeviceArray<uint16_t> in(bench_words(ft_nchan * ft_ndat));
  const gpu::DeviceArray<uint16_t> out(std::vector<uint16_t>(ft_nchan * ft_ndat));
  time_launches(state, in.bytes(), [&](cudaStream_t stream) {
    // This launcher takes no antenna count, so it does not fit SignalTranspose; with 64 channels,
    // 524288 bytes stand for 4096 samples.
    return ravix_input_transpose_FT_to_TF(stream, in.get(), out.get(), in.bytes(), ft_nchan);
  });
}

void BM_FtToTf_Reference(benchmark::State& state) {
  const std::vector<uint16_t> in = bench_words(ft_nchan * ft_ndat);
  for (auto _ : state) benchmark::DoNotOptimize(transpose_reference::ft_to_tf(in, ft_nchan, ft_ndat));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

// The machine's memory limit for the same bytes: the reference allocates its
// output as this does, so the ratio is the cost of the reordering itself.
void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint16_t> in = bench_words(nchan * nant * ndat);
  for (auto _ : state) {
    // The vector is zero-filled before the copy, and that cost is timed with it.
    std::vector<uint16_t> out(in.size());
    std::memcpy(out.data(), in.data(), in.size() * sizeof(uint16_t));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// Kernels use wall time because the default CPU time covers the calling thread only and would miss
// work done on others.
BENCHMARK(BM_TfsToFst_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TfsToFstPadded_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TfsToFst_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FstToStf_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FstToStf_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtToTf_Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FtToTf_Reference)->Unit(benchmark::kMillisecond);

}  // namespace
