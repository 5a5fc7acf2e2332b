/* Bandpass: per antenna and channel, the sum of the values over time. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

/* Block b = antenna, thread t = channel: walks the antenna's time samples
 * (stride nchan) and adds the sum into the running bandpass. */
__global__ void __launch_bounds__(1024)
    accumulate_bandpass_kernel(const float2* in, float2* out, uint32_t nant, uint32_t ant_stride, uint32_t nchan) {
  (void)nant; /* one block per antenna: the grid carries the count */
  const float2* antenna = in + uint64_t{blockIdx.x} * ant_stride;
  const uint32_t t = threadIdx.x;
  float2 sum = make_float2(0.0f, 0.0f);
  if (t < ant_stride) {
    for (uint64_t j = t; j < ant_stride; j += nchan) {
      for (uint32_t k = 0; k < nchan; k += blockDim.x) {
        const float2 v = antenna[j + k];
        sum.x += v.x;
        sum.y += v.y;
      }
    }
  }
  float2& total = out[uint64_t{blockIdx.x} * nchan + t];
  total.x += sum.x;
  total.y += sum.y;
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, accumulate_bandpass_kernel, 0)

extern "C" int ravix_accumulate_bandpass(const float2* in, float2* out, uint32_t nant, uint32_t ant_stride,
                                         uint32_t nchan, cudaStream_t stream) {
  const DeviceLimits limits = device0_limits();
  (void)ravix_launch(accumulate_bandpass_kernel, dim3(nant), dim3(min_u32(nchan, limits.max_threads)), 0, stream, in,
                     out, nant, ant_stride, nchan);
  return 0;
}
