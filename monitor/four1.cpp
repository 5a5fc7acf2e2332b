#include <cmath>
#include <utility>

#include "graftel.h"

namespace {

// Stages up to this span keep their twiddle factors in a table and run
// butterfly group by group, sweeping the array once; wider stages have few
// groups and run twiddle by twiddle, which streams through memory as well.
constexpr uint64_t kTableSpan = 4096;

struct Twiddle {
  double wpr;
  double wpi;
};

// Increments of the trigonometric recurrence for a stage of span mmax.
Twiddle twiddle_step(uint64_t mmax, int direction) {
  const double theta = direction * (2.0 * M_PI / static_cast<double>(mmax));
  const double half = std::sin(0.5 * theta);
  return {-2.0 * half * half, std::sin(theta)};
}

void advance(double &wr, double &wi, Twiddle step) {
  const double previous = wr;
  wr = wr * step.wpr - wi * step.wpi + wr;
  wi = wi * step.wpr + previous * step.wpi + wi;
}

inline void butterfly(float *data, uint64_t i, uint64_t mmax, double wr, double wi) {
  const uint64_t k = i + mmax;
  const float tempr = static_cast<float>(wr * data[k] - wi * data[k + 1]);
  const float tempi = static_cast<float>(wr * data[k + 1] + wi * data[k]);
  data[k] = data[i] - tempr;
  data[k + 1] = data[i + 1] - tempi;
  data[i] += tempr;
  data[i + 1] += tempi;
}

void bit_reverse(float *data, uint64_t nn) {
  const uint64_t n = nn << 1;
  uint64_t j = 1;
  for (uint64_t i = 1; i < n; i += 2) {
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
}

void narrow_stage(float *data, uint64_t n, uint64_t mmax, Twiddle step) {
  double wr_table[kTableSpan / 2];
  double wi_table[kTableSpan / 2];
  double wr = 1.0;
  double wi = 0.0;
  for (uint64_t t = 0; t < mmax / 2; ++t) {
    wr_table[t] = wr;
    wi_table[t] = wi;
    advance(wr, wi, step);
  }
  for (uint64_t group = 1; group <= n; group += mmax << 1) {
    for (uint64_t t = 0; t < mmax / 2; ++t) butterfly(data, group + 2 * t, mmax, wr_table[t], wi_table[t]);
  }
}

void wide_stage(float *data, uint64_t n, uint64_t mmax, Twiddle step) {
  double wr = 1.0;
  double wi = 0.0;
  for (uint64_t m = 1; m < mmax; m += 2) {
    for (uint64_t i = m; i <= n; i += mmax << 1) butterfly(data, i, mmax, wr, wi);
    advance(wr, wi, step);
  }
}

}  // namespace

// In-place radix-2 complex FFT of nn points held as (real, imaginary) pairs
// at one-based positions 1 .. 2nn; direction +1 uses exp(+2 pi i jm/nn),
// -1 exp(-2 pi i jm/nn). No normalisation. Twiddle factors follow the
// double-precision recurrence, the data stay in single precision.
extern "C" void four1(float *data, uint64_t nn, int direction) {
  const uint64_t n = nn << 1;
  bit_reverse(data, nn);
  for (uint64_t mmax = 2; n > mmax; mmax <<= 1) {
    const Twiddle step = twiddle_step(mmax, direction);
    if (mmax <= kTableSpan) {
      narrow_stage(data, n, mmax, step);
    } else {
      wide_stage(data, n, mmax, step);
    }
  }
}
