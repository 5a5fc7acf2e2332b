#include "fft_rows.h"

#include <stdexcept>
#include <vector>

namespace pipeline {

FftRows::FftRows(uint32_t length, uint64_t rows, int sign) {
  // FFTW_ESTIMATE leaves the planning array untouched, so a scratch one will
  // do; FFTW_UNALIGNED lets the plan run on any caller's array.
  std::vector<float2> scratch(uint64_t{length} * rows);
  auto *data = reinterpret_cast<fftwf_complex *>(scratch.data());
  const int n = static_cast<int>(length);
  plan_ = fftwf_plan_many_dft(1, &n, static_cast<int>(rows), data, nullptr, 1, n, data, nullptr, 1, n, sign,
                              FFTW_ESTIMATE | FFTW_UNALIGNED);
  if (plan_ == nullptr) throw std::runtime_error("FFTW could not plan the row transforms");
}

FftRows::~FftRows() { fftwf_destroy_plan(plan_); }

void FftRows::execute(float2 *data) const {
  auto *d = reinterpret_cast<fftwf_complex *>(data);
  fftwf_execute_dft(plan_, d, d);
}

}  // namespace pipeline
