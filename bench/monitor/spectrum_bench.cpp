// The power spectrum of a 2^20-sample time series (a 2^19-point real
// transform) against FFTW's real-input transform of the same length, and
// graftel's complex transform against FFTW's.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "graftel.h"

namespace {

constexpr int64_t kSamples = int64_t{1} << 20;
constexpr float kSamplingTime = 64.0e-6f;

std::vector<float> noise(size_t n) {
  std::mt19937 rng(1);
  std::normal_distribution<float> dist;
  std::vector<float> v(n);
  for (auto &x : v) x = dist(rng);
  return v;
}

// The values realft transforms (one-based, 1 .. length) are copied in
// each time, as the baseline copies its input.
void BM_realft(benchmark::State &state) {
  const uint64_t length = transform_length(kSamples);
  const std::vector<float> input = noise(kSamples);
  std::vector<float> work(input.size());
  for (auto _ : state) {
    std::copy(input.begin() + 1, input.begin() + 1 + static_cast<int64_t>(length), work.begin() + 1);
    realft(work.data(), length, 1);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_realft)->Unit(benchmark::kMillisecond);

void BM_do_powerspec(benchmark::State &state) {
  const std::vector<float> input = noise(kSamples);
  std::vector<float> work(input.size());
  std::vector<float> spectrum(transform_length(kSamples) / 2);
  int64_t bins = 0;
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), work.begin());
    do_powerspec(work.data(), spectrum.data(), kSamples, &bins, kSamplingTime);
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_do_powerspec)->Unit(benchmark::kMillisecond);

// FFTW, planned once with FFTW_MEASURE; the copy of the input is timed as
// for realft, which works in place.
void BM_fftw_r2c(benchmark::State &state) {
  const int length = static_cast<int>(transform_length(kSamples));
  const std::vector<float> input = noise(kSamples);
  float *in = fftwf_alloc_real(length);
  fftwf_complex *out = fftwf_alloc_complex(length / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(length, in, out, FFTW_MEASURE);
  for (auto _ : state) {
    std::copy(input.begin() + 1, input.begin() + 1 + length, in);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_fftw_r2c)->Unit(benchmark::kMillisecond);

// Complex transforms of 2^18 points, in place, each with its input copied.
constexpr uint64_t kComplexPoints = uint64_t{1} << 18;

void BM_four1(benchmark::State &state) {
  const std::vector<float> input = noise(2 * kComplexPoints + 1);
  std::vector<float> work(input.size());
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), work.begin());
    four1(work.data(), kComplexPoints, -1);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_four1)->Unit(benchmark::kMillisecond);

void BM_fftw_c2c(benchmark::State &state) {
  const std::vector<float> input = noise(2 * kComplexPoints);
  auto *data = fftwf_alloc_complex(kComplexPoints);
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(kComplexPoints), data, data, FFTW_FORWARD, FFTW_MEASURE);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), reinterpret_cast<float *>(data));
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}
BENCHMARK(BM_fftw_c2c)->Unit(benchmark::kMillisecond);

}  // namespace
