// Batched in-place complex FFTs of device rows through cuFFT (on the host
// execution layer, its FFTW-backed stand-in), enqueued on a stream.
#ifndef RAVIX_PIPELINE_FFT_PLAN_H
#define RAVIX_PIPELINE_FFT_PLAN_H

#include <cufft.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pipeline {

class FftPlan {
 public:
  // `rows` rows of `length` values, one after the other; the transforms run
  // on `stream` in order with its other work.
  FftPlan(uint32_t length, uint64_t rows, cudaStream_t stream) {
    if (length > INT_MAX || rows > INT_MAX) throw std::runtime_error("cuFFT plan: more rows or points than it takes");
    check(cufftPlan1d(&plan_, static_cast<int>(length), CUFFT_C2C, static_cast<int>(rows)), "cufftPlan1d");
    if (const cufftResult status = cufftSetStream(plan_, stream); status != CUFFT_SUCCESS) {
      cufftDestroy(plan_);
      check(status, "cufftSetStream");
    }
  }
  ~FftPlan() { cufftDestroy(plan_); }
  FftPlan(const FftPlan &) = delete;
  FftPlan &operator=(const FftPlan &) = delete;

  // Unnormalised, exponent -i (forward) or +i (inverse).
  void forward(float2 *rows) const { check(cufftExecC2C(plan_, rows, rows, CUFFT_FORWARD), "forward FFT"); }
  void inverse(float2 *rows) const { check(cufftExecC2C(plan_, rows, rows, CUFFT_INVERSE), "inverse FFT"); }

 private:
  static void check(cufftResult status, const char *step) {
    if (status != CUFFT_SUCCESS)
      throw std::runtime_error(std::string(step) + ": cuFFT error " + std::to_string(status));
  }

  cufftHandle plan_ = 0;
};

}  // namespace pipeline

#endif
