/*
 * Device arithmetic shared by the beamformer kernels (delays, fan beams and the
 * tied-array beam): decoding of sample words, the phased multiply-accumulate,
 * detection and warp reductions. Written once so that every kernel rounds the
 * same way in the host build and on a GPU.
 */
#ifndef RAVIX_BEAMFORMER_BEAM_MATH_H
#define RAVIX_BEAMFORMER_BEAM_MATH_H

#include <math.h>
#include <stdint.h>

#include "gpu_compat.h"
#include "warp_sum_down.h"

/* Codes of a 16-bit sample word: the low byte is the real part, the high
 * byte the imaginary part, both two's complement. */
__device__ __forceinline__ float sample_real(uint32_t word) {
  return static_cast<float>(static_cast<int8_t>(word & 0xffu));
}
__device__ __forceinline__ float sample_imag(uint32_t word) {
  return static_cast<float>(static_cast<int8_t>((word >> 8) & 0xffu));
}

/* Adds sample (r, i) times phasor (c, d) to (re, im):
 * re <- fma(r, c, re) - i * d, im <- fma(r, d, fma(i, c, im)). */
__device__ __forceinline__ void add_phased(float r, float i, float c, float d, float& re, float& im) {
  re = __fmaf_rn(r, c, re) - i * d;
  im = __fmaf_rn(r, d, __fmaf_rn(i, c, im));
}

/* Detected power re^2 + im^2, re * re fused onto im * im. */
__device__ __forceinline__ float detected_power(float re, float im) { return __fmaf_rn(re, re, im * im); }

/* |re + i im| as max * sqrt(1 + (min / max)^2), which avoids overflow of the
 * squares; max + min when max is 0 or either part (hence max) is infinite. No fused
 * operation, so that every build gives the same bits. */
__device__ __forceinline__ float detected_amplitude(float re, float im) {
  const float a = fabsf(re);
  const float b = fabsf(im);
  const float big = a > b ? a : b;
  const float small = a > b ? b : a;
  if (big == 0.0f || big == INFINITY) return big + small;
  const float ratio = __fdiv_rn(small, big);
  return __fmul_rn(big, __fsqrt_rn(__fadd_rn(1.0f, __fmul_rn(ratio, ratio))));
}

/* Copies the phasors of beams first .. first + count - 1 (count <= per_pass)
 * of the caller's layout (real parts at beam * nant + antenna, imaginary
 * parts at (nbeam + beam) * nant + antenna) into shared memory: real parts
 * at k * nant + a, imaginary parts per_pass * nant further on. */
__device__ __forceinline__ void stage_pass_phasors(float* shared, const float* phasors, uint32_t first, uint32_t count,
                                                   uint32_t per_pass, uint32_t nbeam, uint32_t nant) {
  const uint32_t entries = count * nant;
  for (uint32_t n = threadIdx.x; n < entries; n += blockDim.x) {
    shared[n] = phasors[static_cast<uint64_t>(first) * nant + n];
    shared[per_pass * nant + n] = phasors[(static_cast<uint64_t>(first) + nbeam) * nant + n];
  }
}

/* Keeps the result of a kernel that integrates without writing (a timing
 * prototype) from being optimised away: powers are never negative, so nothing
 * is stored, but the compiler cannot know that. */
__device__ __forceinline__ void keep_unwritten(float power, float* out, uint64_t index) {
  if (power < 0.0f) out[index] = power;
}

#endif /* RAVIX_BEAMFORMER_BEAM_MATH_H */
