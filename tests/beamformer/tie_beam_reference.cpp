/*
 * Feeds the antennas of each time sample in index order to a fresh PhasedSum; the order matters
 * because float addition is not associative and tests compare exactly.
 */
#include "tie_beam_reference.h"

#include "tile_beams_reference.h"

std::vector<float2> reference_tie_beam(const std::vector<int8_t>& samples, const std::vector<float2>& phasors,
                                       uint64_t ndat, uint32_t nant) {
  const BeamInput in{samples, ndat, nant};
  std::vector<float2> out(ndat);
  for (uint64_t t = 0; t < ndat; ++t) {
    PhasedSum sum;
    for (uint32_t a = 0; a < nant; ++a) sum.add(in.real(a, t), in.imag(a, t), phasors[a].x, phasors[a].y);
    out[t] = float2{sum.re, sum.im};
  }
  return out;
}
