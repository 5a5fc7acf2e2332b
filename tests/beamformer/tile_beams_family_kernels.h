// The fan-beam kernels that no launcher uses, and the fixed-phasor kernel
// behind ravix_tile_beams, as host code of a program sees them (a kernel's
// host entry has the kernel's own name and signature), for a direct
// ravix_launch with a grid of the caller's own.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H

#include <cstdint>

#include "ravix_gpu_runtime.h"
#include "ravix_launch.h"

void tile_beams_kernel_32(const uint32_t* in, float* out, const float* beam_values, const float* antenna_values,
                          uint32_t nbeam, uint32_t ndat, uint32_t nant);
void tile_beams_kernel(const uint16_t* in, float* out, const float* beam_values, const float* antenna_values,
                       uint32_t nbeam, uint64_t ndat, uint32_t nant);

// The family's common signatures: sample words (16 bits, one sample) or
// pair words (32 bits, two samples of one antenna) in, phasors precomputed.
using SampleWordKernel = void(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                              uint32_t nant);
using PairWordKernel = void(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                            uint32_t nant);

PairWordKernel tile_beams_kernel_64_blk, tile_beams_kernel_32_blk;
SampleWordKernel tile_beams_kernel_512, tile_beams_kernel_1024_test, tile_beams_kernel_1024_4pt,
    tile_beams_kernel_1024_8pt;

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H
