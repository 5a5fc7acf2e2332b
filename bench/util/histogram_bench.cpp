// Histogram of one antenna against a plain pass that counts every byte of
// the same buffer into 256 bins.
#include "ravix_util.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// With two bytes per complex sample this makes 2 * 1024 * 512 bytes, 1 MiB, per antenna.
constexpr unsigned nchan = 1024, nsamp = 512;

std::vector<int8_t> random_voltages(unsigned nant) {
  std::mt19937 rng(11);
  // Drawn as int and then narrowed, since the standard does not allow int8_t as the type of this
  // distribution. All 256 byte values are equally likely.
  std::uniform_int_distribution<int> value(-128, 127);
  std::vector<int8_t> v(size_t{2} * nchan * nant * nsamp);
  for (int8_t &b : v) b = static_cast<int8_t>(value(rng));
  return v;
}

// Arguments: antennas in the frame, histogram bins.
void BM_FormHistogram(benchmark::State &state) {
  const auto nant = static_cast<unsigned>(state.range(0));
  const std::vector<int8_t> voltages = random_voltages(nant);
  ravix_util_t ctx{};
  ctx.nchan = nchan;
  ctx.nant = nant;
  ctx.ndim = 2;
  ctx.nbin = static_cast<unsigned>(state.range(1));
  ctx.chan_start = -1;
  std::vector<unsigned> hist(2 * ctx.nbin);
  for (auto _ : state) {
    ravix_form_histogram(hist.data(), voltages.data(), static_cast<int64_t>(voltages.size()), &ctx);
    benchmark::DoNotOptimize(hist.data());
    benchmark::ClobberMemory();
  }
  // Counts the whole frame, so the four-antenna case is credited with 4 MiB per iteration although
  // one antenna is histogrammed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * voltages.size()));
}
BENCHMARK(BM_FormHistogram)->Args({1, 256})->Args({1, 64})->Args({4, 256})->Unit(benchmark::kMicrosecond);

void BM_PlainPass(benchmark::State &state) {
  // One antenna, so the buffer matches that of the {1, 256} case.
  const std::vector<int8_t> voltages = random_voltages(1);
  std::vector<unsigned> hist(256);
  for (auto _ : state) {
    // Clearing is part of the timed work, and it stops counts from adding up across iterations.
    std::fill(hist.begin(), hist.end(), 0u);
    // The cast maps negative samples to the upper bins, -128 to 128 and -1 to 255; used directly,
    // they would index before the array.
    for (int8_t b : voltages) ++hist[static_cast<uint8_t>(b)];
    benchmark::DoNotOptimize(hist.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * voltages.size()));
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMicrosecond);

}  // namespace
