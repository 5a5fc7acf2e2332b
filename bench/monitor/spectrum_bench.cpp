// The power spectrum of a 2^20-sample time series (a 2^19-point real
// transform) against FFTW's real-input transform of the same length.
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

void BM_realft(benchmark::State &state) {
  const uint64_t length = transform_length(kSamples);
  const std::vector<float> input = noise(kSamples);
  std::vector<float> work(input.size());
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), work.begin());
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

}  // namespace
