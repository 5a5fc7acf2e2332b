#include <cmath>
#include <utility>

#include "graftel.h"

// In-place radix-2 complex FFT of nn points held as (real, imaginary) pairs
// at one-based positions 1 .. 2nn; direction +1 uses exp(+2 pi i jm/nn),
// -1 exp(-2 pi i jm/nn). No normalisation.
extern "C" void four1(float *data, uint64_t nn, int direction) {
  const uint64_t n = nn << 1;
  uint64_t j = 1;
  for (uint64_t i = 1; i < n; i += 2) {  // bit-reversal permutation
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    uint64_t m = nn;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (uint64_t mmax = 2; n > mmax; mmax <<= 1) {  // Danielson-Lanczos stages
    const uint64_t istep = mmax << 1;
    const double theta = direction * (2.0 * M_PI / static_cast<double>(mmax));
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (uint64_t m = 1; m < mmax; m += 2) {
      for (uint64_t i = m; i <= n; i += istep) {
        const uint64_t k = i + mmax;
        const float tempr = static_cast<float>(wr * data[k] - wi * data[k + 1]);
        const float tempi = static_cast<float>(wr * data[k + 1] + wi * data[k]);
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] += tempr;
        data[i + 1] += tempi;
      }
      const double previous = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + previous * wpi + wi;
    }
  }
}
