// Plain rephasing and antenna sum of complex 8-bit samples, written from the
// arithmetic of each operation (same roundings, same order); the baselines of
// the rephase tests and benchmarks.
#ifndef RAVIX_TESTS_BEAMFORMER_REPHASE_REFERENCE_H
#define RAVIX_TESTS_BEAMFORMER_REPHASE_REFERENCE_H

#include <cstdint>
#include <vector>

#include "ravix_gpu_runtime.h"

namespace rephase_reference {

// FST buffer of nchan * nant * ndat words, rewritten in place; raw codes, a
// table of 32 phasors per channel, results truncated towards zero.
void rephase_fst(std::vector<uint16_t>& buffer, const std::vector<float2>& phasors, const std::vector<float>& scales,
                 uint32_t nchan, uint32_t nant, uint64_t ndat);

// Every word of a TFS buffer rewritten in place; offset codes, the phasor
// sin(theta) - i cos(theta) of the channel and time, results rounded to even.
void rephase_tfs(std::vector<uint16_t>& buffer, const std::vector<float>& scales, uint32_t nchan, uint32_t nant,
                 uint32_t chan_offset);

// FT buffer of nchan * ndat words: the antennas of even index of each
// channel of an FST buffer added in offset codes.
std::vector<uint16_t> sum_ant(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat);

// Sample word of two codes, each wrapped to 8 bits, and the codes of a word.
uint16_t word_of(int real, int imag);
int real_of(uint16_t word);
int imag_of(uint16_t word);

}  // namespace rephase_reference

#endif
