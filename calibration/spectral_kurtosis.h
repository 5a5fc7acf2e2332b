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

/* One halving step of reduce_block_pairs over `count` pairs: pair t < count / 2
 * takes pair t + count / 2, then (after `sync`) an odd pair left over is
 * folded into pair 0, followed by `sync` again. */
template <class Sync>
__device__ __forceinline__ void halve_pairs(float2* pairs, uint32_t count, uint32_t t, Sync sync) {
  const uint32_t half = count / 2;
  if (t < half) {
    pairs[t].x += pairs[t + half].x;
    pairs[t].y += pairs[t + half].y;
  }
  sync();
  if (count % 2 != 0) {
    if (t == half) {
      pairs[0].x += pairs[2 * half].x;
      pairs[0].y += pairs[2 * half].y;
    }
    sync();
  }
}

/* Sums the blockDim.x pairs of `pairs` into pairs[0]: halving steps, the odd
 * pair left over at each step folded into pair 0. Once 64 pairs or fewer are
 * left, every adding thread is in warp 0, so its lanes wait only for each
 * other and the block waits once, at the end.
 * Every thread of the block must call it; pairs[0] is valid for all of them on
 * return. For example, 256 pairs take two block-wide steps (to 128, to 64),
 * six steps within warp 0 and the final block barrier. */
__device__ __forceinline__ void reduce_block_pairs(float2* pairs) {
  const uint32_t t = threadIdx.x;
  uint32_t count = blockDim.x;
  for (; count > 64; count /= 2) halve_pairs(pairs, count, t, [] { __syncthreads(); });
  if (t < 32) {
    const unsigned lanes = blockDim.x < 32 ? (1u << blockDim.x) - 1 : 0xffffffffu;
    for (; count > 1; count /= 2) halve_pairs(pairs, count, t, [lanes] { __syncwarp(lanes); });
  }
  __syncthreads();
}

#endif /* RAVIX_CALIB_SPECTRAL_KURTOSIS_H */
