#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "graftel.h"

namespace {
constexpr float kTopFrequency = 1000.0f;  // Hz, highest frequency plotted
constexpr float kLowCut = 0.25f;          // Hz, bins at or below it are zeroed
constexpr uint64_t kMinWhitenedBins = 1024;

// An infinity or NaN in the transformed values would turn every bin into
// a NaN. Each is replaced by the mean of the finite values, the level that
// adds no power of its own to the spectrum; with no finite value at all the
// level is 0.
void level_nonfinite(float *values, uint64_t count) {
  double sum = 0.0;
  uint64_t finite = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) {
      sum += values[i];
      ++finite;
    }
  }
  if (finite == count) return;
  const auto mean = finite > 0 ? static_cast<float>(sum / static_cast<double>(finite)) : 0.0f;
  for (uint64_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) values[i] = mean;
  }
}

}  // namespace

// Power spectrum of the first N values of the series (one-based, element 0
// unused), zeroed up to 0.25 Hz and whitened. nbins receives the number of
// bins from 0 Hz up to 1000 Hz. Bin j is written after the values it is
// formed from have been read, so the spectrum may be the series itself.
extern "C" void do_powerspec(float *series, float *spectrum, int64_t n, int64_t *nbins,
                             float tsamp) {
  const uint64_t length = transform_length(n);
  if (length < 2) {
    std::printf(" Too few samples for a power spectrum: %ld \n", static_cast<long>(n));
    *nbins = 0;
    return;
  }
  level_nonfinite(series + 1, length);
  realft(series, length, 1);

  const int64_t available = static_cast<int64_t>(length / 2);
  const auto requested = static_cast<int64_t>((static_cast<float>(length) * kTopFrequency) * tsamp);
  const auto low_cut = static_cast<int64_t>((kLowCut * static_cast<float>(length)) * tsamp);
  if (requested > available) {
    std::printf(" Not enough available spectral bins! \n");
    std::printf(" %ld bin requested vs %ld available. \n", static_cast<long>(requested),
                static_cast<long>(available));
    std::exit(255);
  }
  *nbins = requested;

  for (int64_t j = 0; j < available; ++j) {
    const float re = series[2 * j + 1];
    const float im = series[2 * j + 2];
    spectrum[j] = j <= low_cut ? 0.0f : 2.0f * (im * im + re * re);
  }

  float max;
  float min;
  compute_extremes(spectrum, available, 0, &max, &min);
  if (max == min) {
    std::printf(" data range is 0.0, bypassing whitening \n");
    return;
  }
  if (length / 2 < kMinWhitenedBins) {
    std::printf(" Fewer than %lu spectral bins, bypassing whitening \n",
                static_cast<unsigned long>(kMinWhitenedBins));
    return;
  }
  whiten(spectrum, available, static_cast<int64_t>(length / 128));
}
