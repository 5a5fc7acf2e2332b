// Plain references of the fan-beam kernels and the tied-array beam, written
// from their maths: per time sample, the phased sum over antennas of sample
// times phasor, detected; then integrated in the order each kernel defines
// (warp shuffle trees are emulated lane by lane).
//
// Inputs are one channel of nant antennas in ST order as bytes (real, then
// imaginary, per sample). Phasor tables use the caller's layout: real part of
// beam B, antenna a at B * nant + a, imaginary part at (nbeam + B) * nant + a.
// Outputs are written only where the kernel writes; callers pre-fill them.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_REFERENCE_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_REFERENCE_H

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// Sums re, im of one beam at one time sample, rounded as the kernels do:
// re <- fma(r, c, re) - i * d, im <- fma(r, d, fma(i, c, im)), antennas in order.
struct PhasedSum {
  float re = 0.0f;
  float im = 0.0f;
  void add(float r, float i, float c, float d) {
    re = std::fma(r, c, re) - i * d;
    im = std::fma(r, d, std::fma(i, c, im));
  }
  float power() const { return std::fma(re, re, im * im); }
  float amplitude() const;
};

// One value per lane of a warp, reduced by shuffle-down steps with distances
// from `first` down to `last` (halving); a lane whose source is beyond the
// warp adds its own value, as a shuffle-down returns it.
std::array<float, 32> warp_tree(std::array<float, 32> lanes, unsigned first, unsigned last);

struct BeamInput {
  const std::vector<int8_t>& samples;  // ST bytes
  uint64_t ndat;
  uint32_t nant;
  float real(uint32_t a, uint64_t t) const { return samples[2 * (a * ndat + t)]; }
  float imag(uint32_t a, uint64_t t) const { return samples[2 * (a * ndat + t) + 1]; }
};

// Phased sum of beam B at time t with the precomputed phasor layout.
PhasedSum precomputed_beam(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam, uint32_t beam,
                           uint64_t t);

void reference_tile_beams_precomp(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                  std::vector<float>& out);
void reference_tile_beams_32(const BeamInput& in, uint32_t nbeam, std::vector<float>& out);
void reference_tile_beams_phased(const BeamInput& in, const std::vector<float>& beam_values,
                                 const std::vector<float>& antenna_values, uint32_t nbeam, uint32_t block_size,
                                 uint32_t nblocks, std::vector<float>& out);
void reference_tile_beams_64_blk(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                 uint32_t nblocks, std::vector<float>& out);
void reference_tile_beams_512(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                              uint32_t nblocks, std::vector<float>& out);
// The P-point Walsh-Hadamard exchange kernels (P = 4 or 8).
void reference_tile_beams_exchange(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                   uint32_t points, uint32_t nblocks, std::vector<float>& out);

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_REFERENCE_H
