/*
 * Device helpers of the spectral-kurtosis excision: the SK estimate of a
 * window and the block reduction of (S1, S2) pairs.
 */
#ifndef RAVIX_CALIB_SPECTRAL_KURTOSIS_H
#define RAVIX_CALIB_SPECTRAL_KURTOSIS_H

#include "gpu_compat.h"
#include "sample_power.h"

/* (Mw + 1) / (Mw - 1), the bias correction of a window of Mw samples. */
__host__ __device__ __forceinline__ float sk_factor(float mw) { return (mw + 1.0f) / (mw - 1.0f); }

/* SK = factor * (Mw * S2 / S1^2 - 1). Near 1 for Gaussian noise; not a
 * number for a window of zeros, which then fails neither limit test. */
__device__ __forceinline__ float sk_estimate(float factor, float mw, float s1, float s2) {
  return factor * __fmaf_rn(mw, s2 / (s1 * s1), -1.0f);
}

/* Sums the blockDim.x pairs of `pairs` into pairs[0]: halving steps, the odd
 * pair left over at each step folded into pair 0. Every thread of the block
 * must call it; pairs[0] is valid for all of them on return. */
__device__ __forceinline__ void reduce_block_pairs(float2* pairs) {
  const uint32_t t = threadIdx.x;
  for (uint32_t count = blockDim.x; count > 1;) {
    const uint32_t half = count / 2;
    if (t < half) {
      pairs[t].x += pairs[t + half].x;
      pairs[t].y += pairs[t + half].y;
    }
    __syncthreads();
    if (count % 2 != 0) {
      if (t == half) {
        pairs[0].x += pairs[2 * half].x;
        pairs[0].y += pairs[2 * half].y;
      }
      __syncthreads();
    }
    count = half;
  }
}

#endif /* RAVIX_CALIB_SPECTRAL_KURTOSIS_H */
