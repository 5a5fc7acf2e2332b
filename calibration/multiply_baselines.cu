/* Element-wise products of baseline pairs. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

/* Block b handles baselines b, b + gridDim, ...; thread t handles points
 * t, t + T, ... below npt and writes x_a * conj(x_b), unscaled. When npt is
 * not a multiple of the block, the last pass has threads beyond the row:
 * they neither read the next antenna's row nor write the next baseline's. */
__global__ void __launch_bounds__(1024) multiply_baselines_kernel(float2* out, const float2* in,
                                                                  const ravix_baseline_t* baselines, uint32_t npt,
                                                                  uint32_t nbaseline) {
  for (uint32_t k = blockIdx.x; k < nbaseline; k += gridDim.x) {
    const float2* a = in + uint64_t{npt} * baselines[k].ant_a;
    const float2* b = in + uint64_t{npt} * baselines[k].ant_b;
    for (uint32_t pass = 0; pass < npt; pass += blockDim.x) {
      const uint64_t c = pass + threadIdx.x;
      if (c >= npt) break;
      const float2 x = a[c];
      const float2 y = b[c];
      out[uint64_t{k} * npt + c] = make_float2(__fmaf_rn(x.x, y.x, x.y * y.y), x.y * y.x - x.x * y.y);
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, multiply_baselines_kernel, 0)

extern "C" int ravix_multiply_baselines(float2* out, const float2* in, const ravix_baseline_t* baselines,
                                        uint32_t npt, uint32_t nbaseline, cudaStream_t stream) {
  const DeviceLimits limits = device0_limits();
  (void)ravix_launch(multiply_baselines_kernel, dim3(min_u32(nbaseline, limits.max_grid)),
                     dim3(min_u32(npt, limits.max_threads)), 0, stream, out, in, baselines, npt, nbaseline);
  return 0;
}
