/*
 * Counts of the fan-beam launchers: time samples per antenna of a
 * single-channel buffer, with the warning for a trailing part that does not
 * fill a whole block (the launch goes ahead; that part is not used).
 */
#ifndef RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H
#define RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H

#include <stdint.h>
#include <stdio.h>

#include "launch_frame.h"
#include "ravix_gpu_runtime.h"

/* Sets *ndat and returns cudaSuccess, or refuses with cudaErrorInvalidValue:
 * no antennas (nothing to divide by), or more samples per antenna than the
 * kernels' 32-bit counts address. */
static inline cudaError_t tile_beams_samples(uint64_t bytes, uint32_t nant, uint32_t per_block, uint32_t* ndat) {
  if (nant == 0) return cudaErrorInvalidValue;
  const uint64_t samples = samples_per_signal(bytes, nant);
  if (samples % per_block != 0) fprintf(stderr, "WARNING: ndat not divisible by %d\n", static_cast<int>(per_block));
  if (samples > UINT32_MAX) return cudaErrorInvalidValue;
  *ndat = static_cast<uint32_t>(samples);
  return cudaSuccess;
}

#endif /* RAVIX_BEAMFORMER_TILE_BEAMS_LAUNCH_H */
