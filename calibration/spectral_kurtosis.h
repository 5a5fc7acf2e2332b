/*
 * Device helpers of the spectral-kurtosis excision: the SK estimate of a
 * window and the block reduction of (S1, S2) pairs.
 */
#ifndef RAVIX_CALIB_SPECTRAL_KURTOSIS_H
#define RAVIX_CALIB_SPECTRAL_KURTOSIS_H

#include "gpu_compat.h"
#include "sample_power.h"
#include "warp_lanes.h"

/* (Mw + 1) / (Mw - 1), the bias correction of a window of Mw samples. */
__host__ __device__ __forceinline__ float sk_factor(float mw) { return (mw + 1.0f) / (mw - 1.0f); }

/* SK = factor * (Mw * S2 / S1^2 - 1). Near 1 for Gaussian noise; not a
 * number for a window of zeros, which then fails neither limit test. */
__device__ __forceinline__ float sk_estimate(float factor, float mw, float s1, float s2) {
  return factor * __fmaf_rn(mw, s2 / (s1 * s1), -1.0f);
}

/* Sums the blockDim.x pairs of `pairs` into pairs[0]: halving steps, in each
 * of which pair k < count / 2 takes pair k + count / 2 and an odd pair left
 * over is then folded into pair 0. The lanes of warp 0 do every step (lane l
 * the pairs l, l + 32, ...), so the block waits only once, at the end: no step
 * writes a pair that another reads. Each pair receives the same additions in
 * the same order as a step per thread would give it.
 * Every thread of the block must call it; pairs[0] is valid for all of them on
 * return. For example, 7 pairs: 0 += 3, 1 += 4, 2 += 5, then 0 += 6; 0 += 1,
 * then 0 += 2. */
__device__ __forceinline__ void reduce_block_pairs(float2* pairs) {
  const uint32_t t = threadIdx.x;
  if (t < 32) {
    const unsigned lanes = block_warp_lanes();
    for (uint32_t count = blockDim.x; count > 1; count /= 2) {
      const uint32_t half = count / 2;
      for (uint32_t k = t; k < half; k += 32) {
        pairs[k].x += pairs[k + half].x;
        pairs[k].y += pairs[k + half].y;
      }
      if (t == 0 && count % 2 != 0) {
        pairs[0].x += pairs[2 * half].x;
        pairs[0].y += pairs[2 * half].y;
      }
      __syncwarp(lanes);
    }
  }
  __syncthreads();
}

#endif /* RAVIX_CALIB_SPECTRAL_KURTOSIS_H */
