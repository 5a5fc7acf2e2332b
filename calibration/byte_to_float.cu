/* Conversion of signed 8-bit values to floats in [-1, 1]. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

/* Grid-stride loop, one value per thread and step; the index is 64-bit so
 * that the last step cannot wrap around below n. */
__global__ void __launch_bounds__(1024) byte_to_float_kernel(const int8_t* in, float* out, uint32_t n) {
  const uint64_t stride = static_cast<uint64_t>(gridDim.x) * blockDim.x;
  for (uint64_t i = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x; i < n; i += stride) {
    out[i] = __double2float_rn((static_cast<double>(in[i]) + 0.5) / 127.5);
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, byte_to_float_kernel, 0)

extern "C" int ravix_byte_to_float(const int8_t* in, float* out, uint64_t n, cudaStream_t stream) {
  const DeviceLimits limits = device0_limits();
  uint32_t grid = min_u32(limits.max_threads != 0 ? n / limits.max_threads : 0, limits.max_grid);
  if (grid == 0) grid = 1;
  (void)ravix_launch(byte_to_float_kernel, dim3(grid), dim3(limits.max_threads), 0, stream, in, out,
                     static_cast<uint32_t>(n));
  return 0;
}
