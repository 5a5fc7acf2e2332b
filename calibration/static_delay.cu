/* Per-row peak search: parabola-refined delay and peak significance. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"
#include "sample_power.h"

namespace {

/* sqrt(a^2 + b^2) in single precision as the C library forms it: squares and
 * sum in double (exact products, no overflow), one rounding to float. Compiled
 * into both builds so that host and GPU give the same bits. */
__device__ __forceinline__ float magnitude(float2 v) {
  if (fabsf(v.x) == INFINITY || fabsf(v.y) == INFINITY) return INFINITY;
  const double re = v.x, im = v.y;
  return __double2float_rn(sqrt(re * re + im * im));
}

}  // namespace

/* One thread per row: powers normalised by the first value's, the peak and
 * the mean and spread of the rest; then the vertex of the parabola through
 * the magnitudes at the peak and its cyclic neighbours, as a signed offset. */
__global__ void __launch_bounds__(1024)
    static_delay_kernel(const float2* in, float* delays, float* snrs, uint32_t nrow, uint32_t npt) {
  const uint64_t row = uint64_t{blockIdx.x} * blockDim.x + threadIdx.x;
  if (row >= nrow) return;
  const float2* values = in + row * npt;

  const float p0 = sample_power(values[0]);
  float sum = 0.0f, sumsq = 0.0f, peak = 0.0f;
  uint32_t ipeak = 0;
  for (uint32_t j = 0; j < npt; ++j) {
    const float w = sample_power(values[j]) / p0;
    sum += w;
    sumsq = __fmaf_rn(w, w, sumsq);
    if (w > peak) {
      peak = w;
      ipeak = j;
    }
  }
  const float rest = static_cast<float>(npt - 1);
  const float mean = (sum - peak) / rest;
  const float second = (sumsq - peak * peak) / rest;
  const float sigma = sqrtf(second - mean * mean);

  const float x1 = static_cast<float>(static_cast<int64_t>(ipeak) - 1);
  const float x2 = static_cast<float>(ipeak);
  const float x3 = static_cast<float>(static_cast<int64_t>(ipeak) + 1);
  const float y1 = magnitude(values[(uint64_t{ipeak} + npt - 1) % npt]);
  const float y2 = magnitude(values[ipeak]);
  const float y3 = magnitude(values[(uint64_t{ipeak} + 1) % npt]);
  const float d = (x1 - x2) * (x1 - x3) * (x2 - x3);
  const float a = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / d;
  const float b = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / d;

  const float half = static_cast<float>(npt / 2);
  const float u = half - b / (a + a);
  delays[row] = fmodf(u, static_cast<float>(npt)) - half;
  snrs[row] = (peak - mean) / sigma;
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, static_delay_kernel, 0)

extern "C" int ravix_static_delay(const float2* in, float* delays, float* snrs, uint32_t nrow, uint32_t npt,
                                  cudaStream_t stream) {
  /* A row needs a value for its peak and neighbours (taken modulo npt). */
  if (nrow == 0 || npt == 0) return 0;
  const DeviceLimits limits = device0_limits();
  const uint64_t grid = limits.max_threads != 0 ? uint64_t{nrow} / limits.max_threads + 1 : 0;
  (void)ravix_launch(static_delay_kernel, dim3(static_cast<uint32_t>(grid)), dim3(limits.max_threads), 0, stream,
                     in, delays, snrs, nrow, npt);
  return 0;
}
