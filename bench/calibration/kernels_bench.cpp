// Each calibration kernel on the host execution layer against its plain
// reference on the same data (compare the pairs of times for the ratio).
#include <benchmark/benchmark.h>

#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "ravix_calib_cuda.h"
#include "test_data.h"

namespace {

// Pairs calibration kernels with plain implementations of the same operation. The kernel
// benchmarks set up device buffers outside the loop; each iteration then launches and calls sync,
// which blocks until the device has finished, since otherwise the time could cover little more
// than the launch. The partners use the same shapes, and the same seeds where the data is random,
// so a size or seed changed in one must be changed in the other. The skzap benchmarks overwrite
// their data and therefore restore it in every iteration.
void sync() { benchmark::DoNotOptimize(cudaDeviceSynchronize()); }

// Lists each unordered pair once, including an antenna with itself because b starts at a. The
// length is nant x (nant + 1) / 2: 8 antennas give 36 pairs, in the order (0,0), (0,1) ... (0,7),
// (1,1) and so on.
std::vector<ravix_baseline_t> all_pairs(uint32_t nant) {
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < nant; ++a) {
    for (uint32_t b = a; b < nant; ++b) list.push_back({a, b});
  }
  return list;
}

// Serves as an element count as well as a byte count, since the input elements are one byte each;
// the float output is four times as large, 4 MiB.
constexpr size_t kBytes = size_t{1} << 20;

void ByteToFloat_Kernel(benchmark::State& state) {
  gpu::DeviceArray<int8_t> in(kBytes);
  gpu::DeviceArray<float> out(kBytes);
  for (auto _ : state) {
    ravix_byte_to_float(in.get(), out.get(), kBytes, nullptr);
    sync();
  }
}
void ByteToFloat_Reference(benchmark::State& state) {
  const std::vector<int8_t> in(kBytes, 3);
  for (auto _ : state) benchmark::DoNotOptimize(calib_ref::byte_to_float(in));
}

constexpr uint32_t kNant = 32, kNdat = 8192;

void TransposeTSToST_Kernel(benchmark::State& state) {
  // Two input bytes become one float2: 2 x 32 x 8192 = 524288 bytes in, 262144 float2 out. The
  // launcher gets the byte size and the antenna count, from which 524288 / (2 x 32) gives the 8192
  // samples.
  gpu::DeviceArray<uint8_t> in(random_bytes(size_t{2} * kNant * kNdat, 1));
  gpu::DeviceArray<float2> out(size_t{kNant} * kNdat);
  for (auto _ : state) {
    ravix_transpose_TS_to_ST(in.get(), out.get(), in.bytes(), kNant, nullptr);
    sync();
  }
}
void TransposeTSToST_Reference(benchmark::State& state) {
  const std::vector<uint8_t> in = random_bytes(size_t{2} * kNant * kNdat, 1);
  for (auto _ : state) benchmark::DoNotOptimize(calib_ref::transpose_TS_to_ST(in, kNant));
}

// The calibration chain's shape: 32 channels of 16 antennas, 4096 samples.
constexpr uint32_t kTfsChan = 32, kTfsAnt = 16, kTfsDat = 4096;

void TransposeTFSToFTS_Kernel(benchmark::State& state) {
  gpu::DeviceArray<uint8_t> in(random_bytes(size_t{2} * kTfsChan * kTfsAnt * kTfsDat, 4));
  // The output has the input's size, 4 MiB, because this transpose moves the byte pairs without
  // widening them to float2.
  gpu::DeviceArray<uint8_t> out(in.bytes());
  for (auto _ : state) {
    ravix_transpose_TFS_to_FTS(in.get(), out.get(), in.bytes(), kTfsChan, kTfsAnt, nullptr);
    sync();
  }
}
void TransposeTFSToFTS_Reference(benchmark::State& state) {
  const std::vector<uint8_t> in = random_bytes(size_t{2} * kTfsChan * kTfsAnt * kTfsDat, 4);
  for (auto _ : state) benchmark::DoNotOptimize(calib_ref::transpose_TFS_to_FTS(in, kTfsChan, kTfsAnt));
}

constexpr uint32_t kCpAnt = 8, kCpChan = 256, kCpDat = 64;

void CrossPower_Kernel(benchmark::State& state) {
  const std::vector<ravix_baseline_t> list = all_pairs(kCpAnt);
  gpu::DeviceArray<float2> in(random_float2s(size_t{kCpAnt} * kCpChan * kCpDat, 2));
  // One spectrum of 256 channels per pair: 36 x 256 = 9216 float2, however many time samples go
  // in.
  gpu::DeviceArray<float2> out(list.size() * kCpChan);
  gpu::DeviceArray<ravix_baseline_t> baselines(list);
  for (auto _ : state) {
    // The product kCpChan * kCpDat, 16384, is the number of input elements per antenna, matching
    // the 8 x 16384 allocated above.
    ravix_accumulate_cp_spectra(in.get(), out.get(), baselines.get(), kCpChan, kCpDat,
                                static_cast<uint32_t>(list.size()), kCpChan * kCpDat, nullptr);
    sync();
  }
}
void CrossPower_Reference(benchmark::State& state) {
  const std::vector<ravix_baseline_t> list = all_pairs(kCpAnt);
  const std::vector<float2> in = random_float2s(size_t{kCpAnt} * kCpChan * kCpDat, 2);
  // Allocated outside the loop and filled through the argument, as on the kernel side, so no
  // output allocation is timed.
  std::vector<float2> out(list.size() * kCpChan);
  for (auto _ : state) {
    calib_ref::accumulate_cp_spectra(in, out, list, kCpChan, kCpDat, kCpChan * kCpDat);
    benchmark::DoNotOptimize(out.data());
  }
}

constexpr uint32_t kNpt = 8192;

void MultiplyBaselines_Kernel(benchmark::State& state) {
  const std::vector<ravix_baseline_t> list = all_pairs(kCpAnt);
  gpu::DeviceArray<float2> in(random_float2s(size_t{kCpAnt} * kNpt, 3));
  // Nothing is summed over time here, so the output grows with the pairs: 36 x 8192 = 294912
  // float2 from 8 x 8192 = 65536.
  gpu::DeviceArray<float2> out(list.size() * kNpt);
  gpu::DeviceArray<ravix_baseline_t> baselines(list);
  for (auto _ : state) {
    // The output comes first in this call, the reverse of the other launchers in these benchmarks;
    // both pointers are float2, so the compiler would not catch a swap.
    ravix_multiply_baselines(out.get(), in.get(), baselines.get(), kNpt, static_cast<uint32_t>(list.size()), nullptr);
    sync();
  }
}
void MultiplyBaselines_Reference(benchmark::State& state) {
  const std::vector<ravix_baseline_t> list = all_pairs(kCpAnt);
  const std::vector<float2> in = random_float2s(size_t{kCpAnt} * kNpt, 3);
  for (auto _ : state) benchmark::DoNotOptimize(calib_ref::multiply_baselines(in, list, kNpt));
}

constexpr uint32_t kRows = 4096, kRowPoints = 64;

void StaticDelay_Kernel(benchmark::State& state) {
  gpu::DeviceArray<float2> in(random_float2s(size_t{kRows} * kRowPoints, 4));
  // One delay and one snr for each row of 64 points.
  gpu::DeviceArray<float> delays(kRows), snrs(kRows);
  for (auto _ : state) {
    ravix_static_delay(in.get(), delays.get(), snrs.get(), kRows, kRowPoints, nullptr);
    sync();
  }
}
void StaticDelay_Reference(benchmark::State& state) {
  const std::vector<float2> in = random_float2s(size_t{kRows} * kRowPoints, 4);
  std::vector<float> delays(kRows), snrs(kRows);
  for (auto _ : state) {
    calib_ref::static_delay(in, kRows, kRowPoints, delays, snrs);
    benchmark::DoNotOptimize(delays.data());
  }
}

constexpr uint32_t kBpAnt = 16, kBpChan = 512, kBpDat = 64;

void Bandpass_Kernel(benchmark::State& state) {
  gpu::DeviceArray<float2> in(random_float2s(size_t{kBpAnt} * kBpChan * kBpDat, 5));
  gpu::DeviceArray<float2> out(size_t{kBpAnt} * kBpChan);
  for (auto _ : state) {
    // The second count is samples per antenna, not spectra: 512 x 64 = 32768, which divided by the
    // 512 channels gives 64 spectra for each of the 16 antennas.
    ravix_accumulate_bandpass(in.get(), out.get(), kBpAnt, kBpChan * kBpDat, kBpChan, nullptr);
    sync();
  }
}
void Bandpass_Reference(benchmark::State& state) {
  const std::vector<float2> in = random_float2s(size_t{kBpAnt} * kBpChan * kBpDat, 5);
  std::vector<float2> out(size_t{kBpAnt} * kBpChan);
  for (auto _ : state) {
    calib_ref::accumulate_bandpass(in, out, kBpAnt, kBpChan * kBpDat, kBpChan);
    benchmark::DoNotOptimize(out.data());
  }
}

constexpr uint32_t kSkAnt = 2, kSkM = 256, kSkWindows = 256;
// 2 x 256 x 256 = 131072 float2, or 65536 per antenna, a whole number of windows of kSkM samples.
constexpr size_t kSkSamples = size_t{kSkAnt} * kSkM * kSkWindows;

// The excision works in place: every iteration starts again from the noise.
void SkZap_Kernel(benchmark::State& state) {
  const std::vector<float2> noise = gaussian_float2s(kSkSamples, 6);
  gpu::DeviceArray<float2> data(kSkSamples);
  for (auto _ : state) {
    // The upload is kept off the clock, so only the excision and its wait are timed.
    state.PauseTiming();
    data.upload(noise);
    state.ResumeTiming();
    ravix_skzap(data.get(), data.bytes(), kSkAnt, kSkM, 0.698159f, 1.49597f, nullptr);
    sync();
  }
}
void SkZap_Reference(benchmark::State& state) {
  const std::vector<float2> noise = gaussian_float2s(kSkSamples, 6);
  for (auto _ : state) {
    // This copy lies inside the timed loop, unlike the upload in the kernel version, so the
    // reference time includes allocating and copying 1 MiB.
    std::vector<float2> data = noise;
    calib_ref::skzap(data, kSkAnt, kSkSamples / kSkAnt, kSkM, 0.698159f, 1.49597f);
    benchmark::DoNotOptimize(data.data());
  }
}

void SkZap2_Kernel(benchmark::State& state) {
  const std::vector<float2> noise = gaussian_float2s(kSkSamples, 6);
  gpu::DeviceArray<float2> data(kSkSamples);
  // Pointer and size are passed by address, so the call can set them. They live outside the loop
  // to carry a buffer from one iteration to the next; starting from null and zero says that none
  // exists yet.
  float2* scratch = nullptr;
  uint64_t scratch_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    data.upload(noise);
    state.ResumeTiming();
    ravix_skzap2(data.get(), &scratch, &scratch_bytes, data.bytes(), kSkAnt, kSkM, nullptr);
    sync();
  }
  // The scratch buffer belongs to the caller and is released once, after the last launch has been
  // waited for. cudaFree accepts null, so this holds even if none was allocated.
  cudaFree(scratch);
}
void SkZap2_Reference(benchmark::State& state) {
  const std::vector<float2> noise = gaussian_float2s(kSkSamples, 6);
  for (auto _ : state) {
    std::vector<float2> data = noise;
    calib_ref::skzap2(data, kSkAnt, kSkSamples / kSkAnt, kSkM);
    benchmark::DoNotOptimize(data.data());
  }
}

}  // namespace

// Wall time is used for the kernels since their work may run on threads other than the caller's;
// the references run with the default CPU clock. No byte rates are set, so pairs are compared by
// time.
BENCHMARK(ByteToFloat_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ByteToFloat_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransposeTSToST_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TransposeTSToST_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransposeTFSToFTS_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TransposeTFSToFTS_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(CrossPower_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CrossPower_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(MultiplyBaselines_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(MultiplyBaselines_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(StaticDelay_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StaticDelay_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bandpass_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Bandpass_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(SkZap_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SkZap_Reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(SkZap2_Kernel)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SkZap2_Reference)->Unit(benchmark::kMicrosecond);
