// Channelisation against FFTW alone doing the same transforms on the same
// data already in single-precision complex form; the ratio of the two is
// the cost of the 8-bit conversions in and out.
#include "ravix_util.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

// The argument is the number of antennas: 16 converts in tiles of eight
// antennas, 6 in a tile of four and one of two, 5 in a tile of four and one
// antenna alone.
constexpr unsigned npt = 1024, nblocks = 16;

size_t buffer_bytes(unsigned nant) { return size_t{2} * nant * npt * nblocks; }

std::vector<int8_t> random_voltages(unsigned nant) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 20.0f);
  std::vector<int8_t> v(buffer_bytes(nant));
  for (int8_t &b : v) b = static_cast<int8_t>(noise(rng));
  return v;
}

void set_counters(benchmark::State &state, unsigned nant) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer_bytes(nant)));
  state.counters["transforms"] = benchmark::Counter(static_cast<double>(state.iterations()) * nant * nblocks,
                                                    benchmark::Counter::kIsRate);
}

void BM_ChanneliseFrame(benchmark::State &state) {
  const auto nant = static_cast<unsigned>(state.range(0));
  const std::vector<int8_t> original = random_voltages(nant);
  std::vector<int8_t> buffer = original;
  for (auto _ : state) {
    state.PauseTiming();
    buffer = original;
    state.ResumeTiming();
    benchmark::DoNotOptimize(ravix_channelise_frame(buffer.data(), buffer.size(), nant, npt));
    benchmark::ClobberMemory();
  }
  set_counters(state, nant);
}
BENCHMARK(BM_ChanneliseFrame)->Arg(16)->Arg(6)->Arg(5)->Unit(benchmark::kMillisecond);

// Plans once per run like the channelisation and transforms every signal of
// every block from its own prepared float array.
void BM_FftwAlone(benchmark::State &state) {
  const auto nant = static_cast<unsigned>(state.range(0));
  const std::vector<int8_t> voltages = random_voltages(nant);
  std::vector<fftwf_complex> signals(size_t{nant} * npt * nblocks);
  for (size_t s = 0; s < size_t{nant} * nblocks; ++s)
    for (size_t k = 0; k < npt; ++k) {
      const int8_t *v = &voltages[2 * ((s / nant) * nant * npt + k * nant + s % nant)];
      signals[s * npt + k][0] = v[0] + 0.5f;
      signals[s * npt + k][1] = v[1] + 0.5f;
    }
  auto *in = fftwf_alloc_complex(npt);
  auto *out = fftwf_alloc_complex(npt);
  for (auto _ : state) {
    fftwf_plan plan = fftwf_plan_dft_1d(npt, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (size_t s = 0; s < size_t{nant} * nblocks; ++s)
      fftwf_execute_dft(plan, &signals[s * npt], out);
    fftwf_destroy_plan(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_free(in);
  fftwf_free(out);
  set_counters(state, nant);
}
BENCHMARK(BM_FftwAlone)->Arg(16)->Arg(6)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
