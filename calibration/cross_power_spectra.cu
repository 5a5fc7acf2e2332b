/* Cross-power spectra of baselines, accumulated over time. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

/* Block b handles baselines b, b + gridDim, ...; thread t handles channels
 * t, t + T, ... For each it forms sum_t conj(x_a) * x_b with every component
 * divided by nchan, in time order, then adds that sum to the stored value. */
__global__ void __launch_bounds__(1024)
    accumulate_cp_spectra_kernel(const float2* in, float2* out, const ravix_baseline_t* baselines, uint32_t nchan,
                                 uint32_t ndat, uint32_t nbaseline, uint32_t ant_stride) {
  const float scale = static_cast<float>(nchan);
  for (uint32_t k = blockIdx.x; k < nbaseline; k += gridDim.x) {
    const float2* a = in + uint64_t{ant_stride} * baselines[k].ant_a;
    const float2* b = in + uint64_t{ant_stride} * baselines[k].ant_b;
    for (uint32_t pass = 0; pass < nchan; pass += blockDim.x) {
      const uint64_t c = pass + threadIdx.x;
      float re = 0.0f;
      float im = 0.0f;
      for (uint32_t t = 0; t < ndat; ++t) {
        const float2 x = a[c + uint64_t{nchan} * t];
        const float2 y = b[c + uint64_t{nchan} * t];
        const float xr = x.x / scale, xi = x.y / scale;
        const float yr = y.x / scale, yi = y.y / scale;
        re += __fmaf_rn(xr, yr, yi * xi);
        im += xr * yi - yr * xi;
      }
      float2& total = out[uint64_t{k} * nchan + c];
      total.x += re;
      total.y += im;
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, accumulate_cp_spectra_kernel, 0)

extern "C" int ravix_accumulate_cp_spectra(const float2* in, float2* out, const ravix_baseline_t* baselines,
                                           uint32_t nchan, uint32_t ndat, uint32_t nbaseline, uint32_t ant_stride,
                                           cudaStream_t stream) {
  const DeviceLimits limits = device0_limits();
  (void)ravix_launch(accumulate_cp_spectra_kernel, dim3(min_u32(nbaseline, limits.max_grid)),
                     dim3(min_u32(nchan, limits.max_threads)), 0, stream, in, out, baselines, nchan, ndat, nbaseline,
                     ant_stride);
  return 0;
}
