/*
 * The pass loop of the fan-beam kernels that form beams a few at a time:
 * each pass stages its beams' phasors in shared memory, then every thread
 * forms its samples of those beams.
 */
#ifndef RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H
#define RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H

#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "launch_geometry.h"

/* Calls body(first, count) for the passes of PerPass beams over nbeam, with
 * the phasors of beams first .. first + count - 1 staged at pass_re (real
 * parts, then PerPass * nant imaginary parts) and the block synchronised. */
template <uint32_t PerPass, class Body>
__device__ __forceinline__ void for_each_beam_pass(const float* phasors, float* pass_re, uint32_t nbeam,
                                                   uint32_t nant, Body&& body) {
  for (uint32_t first = 0; first < nbeam; first += PerPass) {
    const uint32_t count = beams_in_pass(first, nbeam, PerPass);
    stage_pass_phasors(pass_re, phasors, first, count, PerPass, nbeam, nant);
    __syncthreads();
    body(first, count);
  }
}

/* for_each_beam_pass for kernels with one sample per thread: before
 * body(first, count, re, im), sample `sample` of every antenna (sample
 * words, antenna a's at a * ndat + sample), phased by the staged phasors, is
 * summed into beams 0 .. count - 1 of the pass: (re[k], im[k]). */
template <uint32_t PerPass, class Body>
__device__ __forceinline__ void for_each_formed_pass(const uint16_t* in, uint64_t sample, const float* phasors,
                                                     float* pass_re, uint32_t nbeam, uint32_t ndat, uint32_t nant,
                                                     Body&& body) {
  for_each_beam_pass<PerPass>(phasors, pass_re, nbeam, nant, [&](uint32_t first, uint32_t count) {
    const float* pass_im = pass_re + PerPass * nant;
    float re[PerPass] = {};
    float im[PerPass] = {};
    for (uint32_t a = 0; a < nant; ++a) {
      const uint32_t word = in[static_cast<uint64_t>(a) * ndat + sample];
      for (uint32_t k = 0; k < PerPass; ++k) {
        if (k < count) add_phased(sample_real(word), sample_imag(word), pass_re[k * nant + a], pass_im[k * nant + a],
                                  re[k], im[k]);
      }
    }
    body(first, count, re, im);
  });
}

#endif /* RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H */
