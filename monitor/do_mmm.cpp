#include <cmath>
#include <limits>

#include "graftel.h"

namespace {
constexpr int64_t kBlock = 512;
}

// Condenses a series into (minimum, mean, maximum) per block of 512 samples;
// the samples after the last whole block are not used. Infinities and NaNs
// are left out of all three; a block without a finite sample gives a triplet
// of NaNs, which the plot leaves out. Each triplet is written after its
// block has been read and before the next block, so the output may be the
// series itself.
extern "C" void do_mmm(const float *series, float *output, int64_t n, int64_t *nblocks) {
  const int64_t blocks = n / kBlock;
  for (int64_t b = 0; b < blocks; ++b) {
    const float *block = series + b * kBlock;
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    float sum = 0.0f;
    int64_t count = 0;
    for (int64_t i = 0; i < kBlock; ++i) {
      const float value = block[i];
      if (!std::isfinite(value)) continue;
      if (value < low) low = value;
      if (value > high) high = value;
      // The sum starts from the first sample counted (not from 0 + it).
      sum = count == 0 ? value : sum + value;
      ++count;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    output[3 * b] = count > 0 ? low : nan;
    output[3 * b + 1] = count > 0 ? sum / static_cast<float>(count) : nan;
    output[3 * b + 2] = count > 0 ? high : nan;
  }
  *nblocks = blocks;
}
