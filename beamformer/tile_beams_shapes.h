/*
 * Launch shapes of the fan-beam kernels: time samples and threads per block,
 * beams per pass, and the dynamic shared memory a launch needs for nant
 * antennas. The kernels lay their shared memory out from these constants,
 * and the launchers, tests and benchmarks size their launches from them.
 */
#ifndef RAVIX_BEAMFORMER_TILE_BEAMS_SHAPES_H
#define RAVIX_BEAMFORMER_TILE_BEAMS_SHAPES_H

#include <stddef.h>
#include <stdint.h>

#include "ravix_gpu_runtime.h"

struct FanBeamShape {
  uint32_t samples_per_block;
  uint32_t threads;
  uint32_t beams_per_pass;          /* beams whose phasors a pass stages; 0 where nothing is staged */
  size_t fixed_shared_bytes;        /* dynamic shared memory before the per-antenna part */
  size_t shared_bytes_per_antenna;  /* and after it, per antenna */

  constexpr size_t shared_bytes(uint32_t nant) const { return fixed_shared_bytes + shared_bytes_per_antenna * nant; }
};

/* A pass's staged phasors take a real and an imaginary part per beam and antenna. */
constexpr size_t pass_phasor_bytes_per_antenna(uint32_t beams_per_pass) { return 2 * sizeof(float) * beams_per_pass; }

/* Fixed phasor, 32 samples per block: a tile of 16 pair words per antenna,
 * then room for one float per antenna. */
constexpr FanBeamShape kFixedPhasorShape{32, 1024, 0, 0, 16 * sizeof(uint32_t) + sizeof(float)};
/* Precomputed phasors, 2048 samples per block: 512 partial powers. */
constexpr FanBeamShape kPrecompShape{2048, 1024, 8, 512 * sizeof(float), pass_phasor_bytes_per_antenna(8)};
/* 512 samples per block: the pass's complex sums, then its pairwise powers. */
constexpr FanBeamShape kBlocks512Shape{512, 512, 4, 4 * 512 * sizeof(float2) + 4 * 256 * sizeof(float),
                                       pass_phasor_bytes_per_antenna(4)};
/* 1024 samples per block, the timing prototype. */
constexpr FanBeamShape kBlocks1024PrototypeShape{1024, 1024, 8, 0, pass_phasor_bytes_per_antenna(8)};
/* 1024 samples per block with the Walsh-Hadamard exchange. */
constexpr FanBeamShape kExchangeShape{1024, 1024, 4, 0, pass_phasor_bytes_per_antenna(4)};
/* One warp per beam over 32 samples, the timing prototype: 16 pair words per antenna. */
constexpr FanBeamShape kBlocks32PrototypeShape{32, 1024, 0, 0, 16 * sizeof(uint32_t)};
/* One warp per beam over 64 samples: nothing staged. */
constexpr FanBeamShape kBlocks64Shape{64, 1024, 0, 0, 0};

#endif /* RAVIX_BEAMFORMER_TILE_BEAMS_SHAPES_H */
