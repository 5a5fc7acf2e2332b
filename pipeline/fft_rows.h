// In-place single-precision FFTs of many equal rows of complex values.
#ifndef RAVIX_PIPELINE_FFT_ROWS_H
#define RAVIX_PIPELINE_FFT_ROWS_H

#include <fftw3.h>

#include <cstdint>

#include "ravix_gpu_runtime.h"

namespace pipeline {

class FftRows {
 public:
  // Rows of `length` values; `sign` FFTW_FORWARD or FFTW_BACKWARD; the plan
  // is made for `rows` rows and runs on any array of that shape.
  FftRows(uint32_t length, uint64_t rows, int sign);
  ~FftRows();
  FftRows(const FftRows &) = delete;
  FftRows &operator=(const FftRows &) = delete;

  void execute(float2 *data) const;

 private:
  fftwf_plan plan_;
};

}  // namespace pipeline

#endif
