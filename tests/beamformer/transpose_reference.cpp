/*
 * Reorders flat arrays of 16-bit words on the host, one word per step, where an order's name lists
 * its slowest index first. With nchan 2, nant 3 and ndat 4, tfs_to_fst moves sample t 1, f 1, s 2
 * from word 11 to word 21.
 */
#include "transpose_reference.h"

namespace transpose_reference {

std::vector<uint16_t> tfs_to_fst(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat) {
  // nchan * nant is formed in 32 bits before ndat widens it, so that product must stay below 2^32.
  std::vector<uint16_t> out(nchan * nant * ndat);
  for (uint64_t t = 0; t < ndat; ++t)
    for (uint64_t f = 0; f < nchan; ++f)
      for (uint64_t s = 0; s < nant; ++s) out[(f * nant + s) * ndat + t] = in[(t * nchan + f) * nant + s];
  return out;
}

std::vector<uint16_t> fst_to_stf(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat) {
  std::vector<uint16_t> out(nchan * nant * ndat);
  for (uint64_t f = 0; f < nchan; ++f)
    for (uint64_t s = 0; s < nant; ++s)
      for (uint64_t t = 0; t < ndat; ++t) out[(s * ndat + t) * nchan + f] = in[(f * nant + s) * ndat + t];
  return out;
}

std::vector<uint16_t> ft_to_tf(const std::vector<uint16_t>& in, uint32_t nchan, uint64_t ndat) {
  std::vector<uint16_t> out(nchan * ndat);
  for (uint64_t f = 0; f < nchan; ++f)
    for (uint64_t t = 0; t < ndat; ++t) out[t * nchan + f] = in[f * ndat + t];
  return out;
}

}  // namespace transpose_reference
