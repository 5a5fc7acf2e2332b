/* Two-stage spectral-kurtosis excision: window sums, then a multi-scale mask. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"
#include "spectral_kurtosis.h"

namespace {

constexpr uint32_t kMaxBlock = 1024;
constexpr uint32_t kScales = 20; /* windows of 2^0 ... 2^19 samples */

/* Accepted SK range for a window of 2^w samples. Rows below 32 samples are
 * zero: a window tested against them fails unless its SK is exactly 0. */
__device__ __forceinline__ float2 sk_limits(uint32_t w) {
  static const float lower[kScales] = {0.0f,     0.0f,     0.0f,     0.0f,     0.0f,     0.387702f, 0.492078f,
                                       0.601904f, 0.698159f, 0.775046f, 0.834186f, 0.878879f, 0.912209f, 0.93677f,
                                       0.954684f, 0.967644f, 0.976961f, 0.983628f, 0.988382f, 0.991764f};
  static const float upper[kScales] = {0.0f,    0.0f,    0.0f,    0.0f,    0.0f,    2.73148f, 2.166f,
                                       1.76297f, 1.49597f, 1.32542f, 1.21695f, 1.14693f, 1.10075f, 1.06973f,
                                       1.04857f, 1.03398f, 1.02385f, 1.01678f, 1.01182f, 1.00834f};
  return make_float2(lower[w], upper[w]);
}

__device__ __forceinline__ uint32_t floor_log2(uint32_t v) {
  uint32_t l = 0;
  while ((v >> (l + 1)) != 0) ++l;
  return l;
}

}  // namespace

/* Block b reduces window b (M = T * per samples) to (S1, S2) in sums[b]. */
__global__ void __launch_bounds__(1024)
    ravix_skcompute_kernel(const float2* in, float2* sums, uint32_t per, uint64_t ndat, uint32_t a) {
  (void)a; /* the antenna index is passed for the caller's tracing only */
  RAVIX_DYNAMIC_SHARED(float2, sdata_skc);
  const uint64_t window_start = uint64_t{blockIdx.x} * blockDim.x * per;
  float s1 = 0.0f, s2 = 0.0f;
  for (uint32_t k = 0; k < per; ++k) {
    const uint64_t j = window_start + threadIdx.x + uint64_t{k} * blockDim.x;
    if (j < ndat) {
      const float p = sample_power(in[j]);
      s1 += p;
      s2 = __fmaf_rn(p, p, s2);
    }
  }
  sdata_skc[threadIdx.x] = make_float2(s1, s2);
  __syncthreads();
  reduce_block_pairs(sdata_skc);
  if (threadIdx.x == 0) sums[blockIdx.x] = sdata_skc[0];
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, ravix_skcompute_kernel, 0)

/* One block: every start q and every window of 2^k sums from q is tested
 * against the limits of 2^k * M samples; a failing window marks all the sums
 * it spans, and the samples of every marked sum are zeroed. */
__global__ void __launch_bounds__(1024) ravix_skmask_kernel(float* data, const float2* sums, uint32_t S, uint32_t M,
                                                            uint32_t R, uint32_t Z, uint32_t a) {
  (void)a; /* the antenna index is passed for the caller's tracing only */
  RAVIX_DYNAMIC_SHARED(unsigned char, smask);
  const uint32_t T = blockDim.x;
  for (uint32_t r = 0; r < R; ++r) {
    const uint64_t q = threadIdx.x + uint64_t{r} * T;
    if (q < S) smask[q] = 0;
  }
  __syncthreads();

  const uint32_t first_scale = floor_log2(M);
  for (uint32_t r = 0; r < R; ++r) {
    const uint64_t q = threadIdx.x + uint64_t{r} * T;
    if (q >= S) continue;
    for (uint32_t w = first_scale; w < kScales; ++w) {
      const uint64_t len = uint64_t{1} << (w - first_scale);
      if (q + len > S) continue;
      float s1 = 0.0f, s2 = 0.0f;
      for (uint64_t i = q; i < q + len; ++i) {
        s1 += sums[i].x;
        s2 += sums[i].y;
      }
      const float mw = static_cast<float>(static_cast<uint32_t>(len * M));
      const float sk = sk_estimate(sk_factor(mw), mw, s1, s2);
      const float2 limits = sk_limits(w);
      if (sk < limits.x || sk > limits.y) {
        for (uint64_t i = q; i < q + len; ++i) smask[i] = 1;
      }
    }
  }
  __syncthreads();

  const uint64_t window_floats = 2 * uint64_t{M};
  for (uint64_t q = 0; q < S; ++q) {
    if (smask[q] == 0) continue;
    for (uint32_t r = 0; r < 2 * Z; ++r) {
      const uint64_t j = threadIdx.x + uint64_t{r} * T;
      if (j < window_floats) data[q * window_floats + j] = 0.0f;
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, ravix_skmask_kernel, 0)

extern "C" void ravix_skzap2(float2* data, float2** scratch, uint64_t* scratch_bytes, uint64_t bytes, uint32_t nant,
                             uint32_t M, cudaStream_t stream) {
  /* No antenna or an empty window: no sample to test. */
  if (nant == 0 || M == 0) return;
  const uint32_t sum_threads = M < kMaxBlock ? M : kMaxBlock;
  const uint32_t per = M > kMaxBlock ? M / kMaxBlock : 1;
  const uint64_t ndat = bytes / (8 * uint64_t{nant});
  const uint64_t nsums = ndat / M;
  /* Fewer than M samples per antenna: no window, nothing to test or zero. */
  if (nsums == 0) return;

  const uint64_t need = 8 * nsums;
  if (need > *scratch_bytes) {
    if (*scratch != nullptr) (void)cudaFree(*scratch);
    /* Without an array there is nowhere to keep the sums: record none and
     * launch nothing, so that no call writes through a null pointer and the
     * next one tries to allocate again. */
    if (cudaMalloc(reinterpret_cast<void**>(scratch), need) != cudaSuccess) {
      *scratch = nullptr;
      *scratch_bytes = 0;
      return;
    }
    *scratch_bytes = need;
  }

  const uint32_t S = min_u32(nsums, UINT32_MAX);
  const uint32_t mask_threads = S < kMaxBlock ? S : kMaxBlock;
  const uint32_t R = S > kMaxBlock ? static_cast<uint32_t>(blocks_for(S, kMaxBlock)) : 1;
  const uint32_t Z = static_cast<uint32_t>(blocks_for(M, mask_threads));
  for (uint32_t a = 0; a < nant; ++a) {
    float2* antenna = data + a * ndat;
    /* One (S1, S2) pair per thread of the block, whatever M. The mask reads
     * the scratch array: without this antenna's sums there it would test
     * whatever an earlier call or antenna left, so it runs only after them. */
    if (ravix_launch(ravix_skcompute_kernel, dim3(S), dim3(sum_threads), 8 * size_t{sum_threads}, stream, antenna,
                     *scratch, per, ndat, a) != cudaSuccess) {
      continue;
    }
    (void)ravix_launch(ravix_skmask_kernel, dim3(1), dim3(mask_threads), size_t{S}, stream,
                       reinterpret_cast<float*>(antenna), *scratch, S, M, R, Z, a);
  }
}
