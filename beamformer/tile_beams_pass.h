/*
 * The passes of the fan-beam kernels that form beams a few at a time: each
 * pass stages its beams' phasors in shared memory, then every thread forms
 * its samples of those beams.
 */
#ifndef RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H
#define RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H

#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "launch_geometry.h"

/* Starts the pass of at most PerPass beams at beam `first` of nbeam: stages
 * their phasors at pass_re (real parts, then PerPass * nant imaginary parts),
 * synchronises the block and returns how many beams the pass has. A kernel
 * runs its passes as
 *   for (uint32_t first = 0; first < nbeam; first += PerPass) {
 *     const uint32_t count = begin_beam_pass<PerPass>(phasors, pass_re, first, nbeam, nant);
 *     ...
 *   }
 * (a plain loop rather than a callback, which the host build does not always
 * inline: its captured locals would then be reloaded at every barrier). */
template <uint32_t PerPass>
__device__ __forceinline__ uint32_t begin_beam_pass(const float* phasors, float* pass_re, uint32_t first,
                                                    uint32_t nbeam, uint32_t nant) {
  const uint32_t count = beams_in_pass(first, nbeam, PerPass);
  stage_pass_phasors(pass_re, phasors, first, count, PerPass, nbeam, nant);
  __syncthreads();
  return count;
}

/* For kernels with one sample per thread: begins the pass at `first` as
 * begin_beam_pass does, then sums sample `sample` of every antenna (sample
 * words, antenna a's at a * ndat + sample), phased by the staged phasors,
 * into beams 0 .. count - 1 of the pass: (re[k], im[k]), from zero. Returns
 * count. */
template <uint32_t PerPass>
__device__ __forceinline__ uint32_t form_pass_samples(const uint16_t* in, uint64_t sample, const float* phasors,
                                                      float* pass_re, uint32_t first, uint32_t nbeam, uint32_t ndat,
                                                      uint32_t nant, float (&re)[PerPass], float (&im)[PerPass]) {
  const uint32_t count = begin_beam_pass<PerPass>(phasors, pass_re, first, nbeam, nant);
  const float* pass_im = pass_re + PerPass * nant;
  for (uint32_t k = 0; k < PerPass; ++k) re[k] = im[k] = 0.0f;
  for (uint32_t a = 0; a < nant; ++a) {
    const uint32_t word = in[static_cast<uint64_t>(a) * ndat + sample];
    for (uint32_t k = 0; k < PerPass; ++k) {
      if (k < count) add_phased(sample_real(word), sample_imag(word), pass_re[k * nant + a], pass_im[k * nant + a],
                                re[k], im[k]);
    }
  }
  return count;
}

#endif /* RAVIX_BEAMFORMER_TILE_BEAMS_PASS_H */
