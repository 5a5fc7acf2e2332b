// Plain reorderings of sample words, written from the index formulas of the
// sample orders; the baselines of the transpose tests and benchmarks.
#ifndef RAVIX_TESTS_BEAMFORMER_TRANSPOSE_REFERENCE_H
#define RAVIX_TESTS_BEAMFORMER_TRANSPOSE_REFERENCE_H

#include <cstdint>
#include <vector>

namespace transpose_reference {

// Each takes at least nchan * nant * ndat input words (nchan * ndat for FT)
// and returns exactly that many output words.
std::vector<uint16_t> tfs_to_fst(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat);
std::vector<uint16_t> fst_to_stf(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat);
std::vector<uint16_t> ft_to_tf(const std::vector<uint16_t>& in, uint32_t nchan, uint64_t ndat);

}  // namespace transpose_reference

#endif
