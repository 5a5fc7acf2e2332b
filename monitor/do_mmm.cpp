#include "graftel.h"

namespace {
constexpr int64_t kBlock = 512;
}

// Condenses a series into (minimum, mean, maximum) per block of 512 samples;
// the samples after the last whole block are not used.
extern "C" void do_mmm(const float *series, float *output, int64_t n, int64_t *nblocks) {
  const int64_t blocks = n / kBlock;
  for (int64_t b = 0; b < blocks; ++b) {
    const float *block = series + b * kBlock;
    float low = block[0];
    float high = block[0];
    float sum = block[0];
    for (int64_t i = 1; i < kBlock; ++i) {
      if (block[i] < low) low = block[i];
      if (block[i] > high) high = block[i];
      sum += block[i];
    }
    output[3 * b] = low;
    output[3 * b + 1] = sum * (1.0f / kBlock);
    output[3 * b + 2] = high;
  }
  *nblocks = blocks;
}
