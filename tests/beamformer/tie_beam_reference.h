// Plain reference of the tied-array beam: out[t] = sum over antennas of
// sample(a, t) times phasor a, accumulated in antenna order.
#ifndef RAVIX_TESTS_BEAMFORMER_TIE_BEAM_REFERENCE_H
#define RAVIX_TESTS_BEAMFORMER_TIE_BEAM_REFERENCE_H

#include <cstdint>
#include <vector>

#include "ravix_gpu_runtime.h"

// `samples`: nant antennas of ndat samples in ST order, bytes real then imaginary.
std::vector<float2> reference_tie_beam(const std::vector<int8_t>& samples, const std::vector<float2>& phasors,
                                       uint64_t ndat, uint32_t nant);

#endif  // RAVIX_TESTS_BEAMFORMER_TIE_BEAM_REFERENCE_H
