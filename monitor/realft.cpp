#include <cstring>

#include "fft_plans.h"
#include "graftel.h"

namespace {

// GCC vectorises loops of unknown length only from -O3 or when asked; Clang
// does at -O2 and knows no such attribute.
#if defined(__GNUC__) && !defined(__clang__)
#define VECTORISED [[gnu::optimize("tree-vectorize")]]
#else
#define VECTORISED
#endif

// Bins are complex conjugates of each other between the two sign
// conventions of a real signal's transform: copies `pairs` (re, im) pairs
// with the imaginary parts negated and multiplied by `scale`.
VECTORISED void copy_conjugated(float *__restrict to, const float *__restrict from, uint64_t pairs,
                                float scale) {
  for (uint64_t k = 0; k < pairs; ++k) {
    to[2 * k] = scale * from[2 * k];
    to[2 * k + 1] = -scale * from[2 * k + 1];
  }
}

}  // namespace

// Real-input FFT of n values at one-based positions 1 .. n (n even).
// Forward (+1) gives F_j = sum_m x_m exp(+2 pi i jm/n), packed: F_0 at
// position 1, the real F_(n/2) at position 2 and F_j at 2j+1, 2j+2 for
// 0 < j < n/2. Inverse (-1) takes that packing and gives back n/2 times the
// values. Odd lengths and lengths below 2 leave the data unchanged.
//
// FFTW's real transforms use exp(-2 pi i jm/n), whose bins are the
// conjugates of these; they run in place in an aligned work array of
// n/2 + 1 complex bins. Scaling by 1/2 is exact, so the inverse is FFTW's
// unnormalised inverse halved without further rounding.
extern "C" void realft(float *data, uint64_t n, int direction) {
  if (n < 2 || n % 2 != 0) return;
  const auto kind = direction == 1 ? graftel::Transform::RealToComplex : graftel::Transform::ComplexToReal;
  fftwf_plan plan = graftel::cached_plan(kind, n);
  float *work = graftel::work_array(n + 2);
  auto *bins = reinterpret_cast<fftwf_complex *>(work);
  if (direction == 1) {
    std::memcpy(work, data + 1, n * sizeof(float));
    fftwf_execute_dft_r2c(plan, work, bins);
    copy_conjugated(data + 1, work, n / 2, 1.0f);
    data[2] = work[n];
  } else {
    copy_conjugated(work, data + 1, n / 2, 0.5f);
    work[1] = 0.0f;
    work[n] = 0.5f * data[2];
    work[n + 1] = 0.0f;
    fftwf_execute_dft_c2r(plan, bins, work);
    std::memcpy(data + 1, work, n * sizeof(float));
  }
}
