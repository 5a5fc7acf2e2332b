/* Single-pass spectral-kurtosis excision: one block per window of M samples. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"
#include "spectral_kurtosis.h"

/* Each thread holds one sample; the block's (S1, S2) give the window's SK
 * and every thread zeroes its own sample when SK lies outside the limits.
 * Thread 0 records that decision in flags[window] when flags is given. */
__global__ void __launch_bounds__(1024)
    ravix_skzap_kernel(float2* data, uint8_t* flags, uint64_t n, float factor, float lower, float upper) {
  RAVIX_DYNAMIC_SHARED(float2, sdata_sk);
  const uint64_t i = uint64_t{blockIdx.x} * blockDim.x + threadIdx.x;
  const float2 z = i < n ? data[i] : make_float2(0.0f, 0.0f);
  const float p = sample_power(z);
  sdata_sk[threadIdx.x] = make_float2(p, p * p);
  __syncthreads();
  reduce_block_pairs(sdata_sk);
  if (i < n) {
    const float sk = sk_estimate(factor, static_cast<float>(blockDim.x), sdata_sk[0].x, sdata_sk[0].y);
    const bool excise = sk > upper || sk < lower;
    if (excise) data[i] = make_float2(0.0f, 0.0f);
    if (flags && threadIdx.x == 0) flags[blockIdx.x] = excise ? 1 : 0;
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, ravix_skzap_kernel, 0)

namespace {

/* One launch per antenna, one block per window; flags (or null) takes the
 * windows of antenna a from a * windows on. */
void launch_skzap(float2* data, uint8_t* flags, uint64_t bytes, uint32_t nant, uint32_t M, float lower, float upper,
                  cudaStream_t stream) {
  /* No antenna or an empty window: no sample to test. */
  if (nant == 0 || M == 0) return;
  const uint64_t ndat = bytes / (8 * uint64_t{nant});
  const uint64_t windows = ndat / M;
  const float factor = sk_factor(static_cast<float>(M));
  for (uint32_t a = 0; a < nant; ++a) {
    (void)ravix_launch(ravix_skzap_kernel, dim3(min_u32(windows, UINT32_MAX)), dim3(M), 8 * size_t{M}, stream,
                       data + a * ndat, flags ? flags + a * windows : nullptr, windows * M, factor, lower, upper);
  }
}

}  // namespace

extern "C" void ravix_skzap(float2* data, uint64_t bytes, uint32_t nant, uint32_t M, float lower, float upper,
                            cudaStream_t stream) {
  launch_skzap(data, nullptr, bytes, nant, M, lower, upper, stream);
}

extern "C" void ravix_skzap_flagged(float2* data, uint8_t* flags, uint64_t bytes, uint32_t nant, uint32_t M,
                                    float lower, float upper, cudaStream_t stream) {
  launch_skzap(data, flags, bytes, nant, M, lower, upper, stream);
}
