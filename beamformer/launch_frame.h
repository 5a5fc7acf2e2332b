/*
 * Counts shared by the beamformer's launchers: the samples per signal that a
 * byte count holds, and (from the support layer) grid sizes rounded up.
 */
#ifndef RAVIX_BEAMFORMER_LAUNCH_FRAME_H
#define RAVIX_BEAMFORMER_LAUNCH_FRAME_H

#include <stdint.h>

#include "launch_geometry.h"

/* Time samples per signal in a buffer of `bytes` bytes holding `nsignal`
 * signals of complex 8-bit samples; a remainder shorter than one time sample
 * of every signal is ignored. Example: samples_per_signal(1000, 16) == 31. */
static inline uint64_t samples_per_signal(uint64_t bytes, uint64_t nsignal) { return bytes / (2 * nsignal); }

#endif /* RAVIX_BEAMFORMER_LAUNCH_FRAME_H */
