#include <cstring>

#include "fft_plans.h"
#include "graftel.h"

// In-place complex FFT of nn points held as (real, imaginary) pairs at
// one-based positions 1 .. 2nn; direction +1 uses exp(+2 pi i jm/nn),
// -1 exp(-2 pi i jm/nn). No normalisation. The points are copied into an
// aligned work array, where FFTW's vector code can run, and back.
extern "C" void four1(float *data, uint64_t nn, int direction) {
  if (nn < 2) return;
  const uint64_t floats = 2 * nn;
  const auto kind = direction == 1 ? graftel::Transform::ComplexPlus : graftel::Transform::ComplexMinus;
  fftwf_plan plan = graftel::cached_plan(kind, nn);
  float *work = graftel::work_array(floats);
  std::memcpy(work, data + 1, floats * sizeof(float));
  auto *points = reinterpret_cast<fftwf_complex *>(work);
  fftwf_execute_dft(plan, points, points);
  std::memcpy(data + 1, work, floats * sizeof(float));
}
