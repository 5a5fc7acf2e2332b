/*
 * Counts of the fan-beam launchers: time samples per antenna of a
 * single-channel buffer, with the warning for a trailing part that does not
 * fill a whole block (the launch goes ahead; that part is not used), and the
 * refusal of input that the kernels cannot read as sample pair words.
 */
#ifndef RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H
#define RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H

#include <stdint.h>
#include <stdio.h>

#include "launch_frame.h"
#include "ravix_gpu_runtime.h"

/* Sets *ndat and returns cudaSuccess, or refuses with cudaErrorInvalidValue:
 * no antennas (nothing to divide by), more samples per antenna than the
 * kernels' 32-bit counts address, or input that cannot be read as 32-bit
 * words of two samples of one antenna. An odd ndat starts every other
 * antenna's row inside a word, so the words mix two antennas; input at an
 * address that is not a multiple of 4 (the slice of an odd channel when
 * nant x ndat is odd) faults on a device. Fewer samples than one block read
 * nothing: that empty grid fails at launch as before. */
static inline cudaError_t tile_beams_samples(const char* launcher, const void* in, uint64_t bytes, uint32_t nant,
                                             uint32_t per_block, uint32_t* ndat) {
  if (nant == 0) return cudaErrorInvalidValue;
  const uint64_t samples = samples_per_signal(bytes, nant);
  if (samples % per_block != 0) fprintf(stderr, "WARNING: ndat not divisible by %d\n", static_cast<int>(per_block));
  if (samples > UINT32_MAX) return cudaErrorInvalidValue;
  if (samples >= per_block) {
    if (samples % 2 != 0) {
      fprintf(stderr, "ERROR: %s: ndat %llu is odd; the input is read as pairs of samples\n", launcher,
              static_cast<unsigned long long>(samples));
      return cudaErrorInvalidValue;
    }
    if (reinterpret_cast<uintptr_t>(in) % 4 != 0) {
      fprintf(stderr, "ERROR: %s: input at %p is not aligned to 4 bytes\n", launcher, in);
      return cudaErrorInvalidValue;
    }
  }
  *ndat = static_cast<uint32_t>(samples);
  return cudaSuccess;
}

#endif /* RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H */
