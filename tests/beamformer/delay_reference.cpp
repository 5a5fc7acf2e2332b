/*
 * Computes the delay filter directly, one output sample at a time: reference_delay() builds each
 * signal's taps with reference_sinc_tap(), then sums their products with samples from the overlap
 * slot or the buffer.
 */
#include "delay_reference.h"

#include <cmath>

float reference_sinc_tap(uint32_t k, uint32_t ntap, float delay) {
  // The casts to int let x go negative: with 5 taps, k = 0 and no delay, x is -2.
  const float x = static_cast<float>(static_cast<int>(k) - static_cast<int>(ntap / 2)) + delay;
  if (x == 0.0f) return 1.0f;
  const float angle = static_cast<float>(static_cast<double>(x) * 3.14159265358979323846);
  return std::sin(angle) / angle;
}

std::vector<int8_t> reference_delay(const std::vector<int8_t>& in, const std::vector<int8_t>& overlap,
                                    const std::vector<float>& delays, uint32_t nchan, uint32_t nant, uint64_t ndat,
                                    uint32_t ntap) {
  // E is 4 for 4 taps and for 5, so time -4 is then element 0 of the overlap slot.
  const int64_t edge = 2 * (ntap / 2);
  std::vector<int8_t> out(in.size(), 0);
  for (uint64_t signal = 0; signal < uint64_t{nchan} * nant; ++signal) {
    std::vector<float> taps(ntap);
    for (uint32_t k = 0; k < ntap; ++k) taps[k] = reference_sinc_tap(k, ntap, delays[signal]);
    // Input sample at signal time `time` (negative times from the overlap slot), part 0 real, 1 imaginary.
    auto input = [&](int64_t time, int part) -> float {
      if (time < 0) return overlap[2 * (signal * ntap + static_cast<uint64_t>(time + edge)) + part];
      if (static_cast<uint64_t>(time) >= ndat) return 0.0f;
      return in[2 * (signal * ndat + static_cast<uint64_t>(time)) + part];
    };
    for (uint64_t t = 0; t < ndat; ++t) {
      for (int part = 0; part < 2; ++part) {
        float sum = 0.0f;
        for (uint32_t k = 0; k < ntap; ++k) sum = std::fma(taps[k], input(static_cast<int64_t>(t) - edge + k, part), sum);
        // Halves round up, and only the low byte is kept: a sum of 200.1 becomes 200, stored as
        // -56.
        const int code = static_cast<int>(std::floor(static_cast<double>(sum) + 0.5));
        out[2 * (signal * ndat + t) + part] = static_cast<int8_t>(code & 0xff);
      }
    }
  }
  return out;
}
