/*
 * The two 8-bit codes of a sample word (low byte real, high byte imaginary,
 * both two's complement) and the word made of two integer results, each
 * wrapped to its low 8 bits.
 */
#ifndef RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H
#define RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H

#include <stdint.h>

#include "gpu_compat.h"

__device__ __forceinline__ int sample_real_code(uint16_t word) { return (int8_t)(word & 0xff); }

__device__ __forceinline__ int sample_imag_code(uint16_t word) { return (int16_t)word >> 8; }

__device__ __forceinline__ uint16_t sample_word_of(int real, int imag) {
  return (uint16_t)((real & 0xff) | ((imag & 0xff) << 8));
}

#endif /* RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H */
