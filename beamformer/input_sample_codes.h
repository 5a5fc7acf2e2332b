/*
 * The sample word made of two integer results (low byte real, high byte
 * imaginary), each wrapped to its low 8 bits. Decoding is in beam_math.h.
 */
#ifndef RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H
#define RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H

#include <stdint.h>

#include "gpu_compat.h"

__device__ __forceinline__ uint16_t sample_word_of(int real, int imag) {
  return (uint16_t)((real & 0xff) | ((imag & 0xff) << 8));
}

#endif /* RAVIX_BEAMFORMER_INPUT_SAMPLE_CODES_H */
