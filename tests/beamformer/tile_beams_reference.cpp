/*
 * Computes on the host the outputs that the beam-forming kernels are compared with. Sample bytes
 * are combined over the antennas into a PhasedSum for one beam and time, turned into a power or
 * amplitude, and added up over a block. Float addition depends on its order, so the order of the
 * loops and of the tree steps is part of the result and cannot be rearranged freely. Functions
 * taking a phasor table go through precomputed_beam, while the other two accumulate their own
 * sums. No state is kept between calls, and the caller sizes the output.
 */
#include "tile_beams_reference.h"

#include <algorithm>

// Divides by the larger part before squaring, so that the squares cannot overflow when the result
// itself fits. For parts 3 and 4 the ratio is 0.75, the root of 1.5625 is 1.25, and 4 * 1.25 = 5.
float PhasedSum::amplitude() const {
  const float a = std::fabs(re);
  const float b = std::fabs(im);
  const float big = std::max(a, b);
  const float small = std::min(a, b);
  // Zero and infinite parts would make the ratio 0/0 or inf/inf, which is NaN; the sum gives 0 or
  // infinity instead.
  if (big == 0.0f || std::isinf(a) || std::isinf(b)) return big + small;
  const float ratio = small / big;
  return big * std::sqrt(1.0f + ratio * ratio);
}

// Starting at 16, the lanes below last end up with the sum of the lanes equal to them modulo last:
// down to 1, lane 0 has all 32; down to 2, lane 0 has the even lanes and lane 1 the odd ones.
// Higher lanes hold mixtures that callers ignore. last must be at least 1, or the loop would not
// end once distance reaches 0.
std::array<float, 32> warp_tree(std::array<float, 32> lanes, unsigned first, unsigned last) {
  for (unsigned distance = first; distance >= last; distance /= 2) {
    std::array<float, 32> next{};
    for (unsigned l = 0; l < 32; ++l) next[l] = lanes[l] + lanes[l + distance < 32 ? l + distance : l];
    lanes = next;
  }
  return lanes;
}

PhasedSum precomputed_beam(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam, uint32_t beam,
                           uint64_t t) {
  PhasedSum sum;
  for (uint32_t a = 0; a < in.nant; ++a) {
    // The imaginary table starts nbeam * nant values after the real one. With 2 beams and 3
    // antennas, beam 1 and antenna 2 use entries 5 and 11. The index is widened to 64 bits before
    // multiplying.
    sum.add(in.real(a, t), in.imag(a, t), phasors[uint64_t{beam} * in.nant + a],
            phasors[(uint64_t{nbeam} + beam) * in.nant + a]);
  }
  return sum;
}

// Block b: warp w's lanes hold samples 2048b + 2(32w + l) + parity; warp sums
// are reduced over 16 warps per half-block with distances 16 down to 2.
void reference_tile_beams_precomp(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                  std::vector<float>& out) {
  // Spacing of the beams in the output, which can exceed what is written: ndat 3000 gives 5 places
  // per beam, but its single whole block fills only 4.
  const uint64_t outputs_per_beam = in.ndat / 512;
  for (uint64_t b = 0; b < in.ndat / 2048; ++b) {
    for (uint32_t beam = 0; beam < nbeam; ++beam) {
      std::array<float, 64> partial{};
      for (uint32_t w = 0; w < 32; ++w) {
        for (uint32_t parity = 0; parity < 2; ++parity) {
          std::array<float, 32> lanes{};
          for (uint32_t l = 0; l < 32; ++l) {
            // Even and odd samples stay apart: warp 1, lane 2, parity 1 is sample 69 of the block.
            lanes[l] = precomputed_beam(in, phasors, nbeam, beam, 2048 * b + 2 * (32 * w + l) + parity).power();
          }
          partial[2 * w + parity] = warp_tree(lanes, 16, 1)[0];
        }
      }
      for (uint32_t half = 0; half < 2; ++half) {
        std::array<float, 32> lanes{};
        std::copy_n(partial.begin() + 32 * half, 32, lanes.begin());
        // Stopping at distance 2 keeps the parities apart, since partial alternates between them:
        // lane 0 collects the even samples of this half and lane 1 the odd ones.
        const std::array<float, 32> sums = warp_tree(lanes, 16, 2);
        for (uint32_t parity = 0; parity < 2; ++parity) {
          out[beam * outputs_per_beam + 4 * b + 2 * half + parity] = sums[parity];
        }
      }
    }
  }
}

// The phasor is the constant 2 + 3i, so one total per block serves all beams. Beams from 1024 on
// are left as the caller filled them, and the output runs over beams first, then blocks.
void reference_tile_beams_32(const BeamInput& in, uint32_t nbeam, std::vector<float>& out) {
  for (uint64_t b = 0; b < in.ndat / 32; ++b) {
    float total = 0.0f;
    for (uint64_t t = 32 * b; t < 32 * b + 32; ++t) {
      PhasedSum sum;
      for (uint32_t a = 0; a < in.nant; ++a) sum.add(in.real(a, t), in.imag(a, t), 2.0f, 3.0f);
      total += sum.amplitude();
    }
    for (uint32_t beam = 0; beam < std::min(nbeam, 1024u); ++beam) out[b * nbeam + beam] = total;
  }
}

void reference_tile_beams_phased(const BeamInput& in, const std::vector<float>& beam_values,
                                 const std::vector<float>& antenna_values, uint32_t nbeam, uint32_t block_size,
                                 uint32_t nblocks, std::vector<float>& out) {
  for (uint64_t b = 0; b < nblocks; ++b) {
    for (uint32_t beam = 0; beam < std::min(nbeam, block_size); ++beam) {
      float total = 0.0f;
      // Only the first 32 samples of a block are integrated, whatever block_size is.
      for (uint64_t t = b * block_size; t < b * block_size + 32; ++t) {
        PhasedSum sum;
        for (uint32_t a = 0; a < in.nant; ++a) {
          const float theta = beam_values[beam] * antenna_values[a];
          // Samples past ndat count as zero and must not be read: the index would land in the next
          // antenna's row or beyond the buffer. With ndat 150 and blocks of 64, block 2 covers
          // samples 128 to 159, of which the last 10 are zeros.
          const bool inside = t < in.ndat;
          sum.add(inside ? in.real(a, t) : 0.0f, inside ? in.imag(a, t) : 0.0f, std::cos(theta), std::sin(theta));
        }
        total += sum.amplitude();
      }
      out[b * nbeam + beam] = total;
    }
  }
}

void reference_tile_beams_64_blk(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                 uint32_t nblocks, std::vector<float>& out) {
  for (uint64_t b = 0; b < nblocks; ++b) {
    for (uint32_t beam = 0; beam < nbeam; ++beam) {
      std::array<float, 32> lanes{};
      for (uint32_t l = 0; l < 32; ++l) {
        const uint64_t t = 64 * b + 2 * l;
        // The two powers of a pair are added before the tree, so lane 3 of block 1 starts with
        // samples 70 and 71.
        lanes[l] = precomputed_beam(in, phasors, nbeam, beam, t).power() +
                   precomputed_beam(in, phasors, nbeam, beam, t + 1).power();
      }
      out[beam * nblocks + b] = warp_tree(lanes, 16, 1)[0];
    }
  }
}

// Powers of samples t and t + 256 added, then folded by strides 128 .. 1.
void reference_tile_beams_512(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                              uint32_t nblocks, std::vector<float>& out) {
  for (uint64_t b = 0; b < nblocks; ++b) {
    for (uint32_t beam = 0; beam < nbeam; ++beam) {
      std::array<float, 256> folded{};
      for (uint64_t t = 0; t < 256; ++t) {
        folded[t] = precomputed_beam(in, phasors, nbeam, beam, 512 * b + t).power() +
                    precomputed_beam(in, phasors, nbeam, beam, 512 * b + t + 256).power();
      }
      for (uint32_t stride = 128; stride > 0; stride /= 2) {
        // Working in place is fine, as the upper half being read is not written in the same pass.
        // The last pass adds element 1 to element 0.
        for (uint32_t t = 0; t < stride; ++t) folded[t] += folded[t + stride];
      }
      out[beam * nblocks + b] = folded[0];
    }
  }
}

namespace {
// Sign of a Walsh-Hadamard term, negative when m and q share an odd number of set bits: m = 3
// gives -1 for q = 1 and +1 for q = 3. Row m = 0 is all +1.
float hadamard(uint32_t m, uint32_t q) { return __builtin_popcount(m & q) % 2 != 0 ? -1.0f : 1.0f; }
}  // namespace

// Sample n of block b is 1024b + n; group g = n / P, m = n % P:
// V = sum over q of H(m, q) v(Pg + q); |V|^2 reduced per warp with distances
// 16 down to P (lane m keeps output m), then over the 32 warps in order.
void reference_tile_beams_exchange(const BeamInput& in, const std::vector<float>& phasors, uint32_t nbeam,
                                   uint32_t points, uint32_t nblocks, std::vector<float>& out) {
  for (uint64_t b = 0; b < nblocks; ++b) {
    for (uint32_t beam = 0; beam < nbeam; ++beam) {
      std::vector<PhasedSum> beam_samples(1024);
      // The sums are formed once up front because each of them enters all the outputs of its
      // group.
      for (uint64_t n = 0; n < 1024; ++n) beam_samples[n] = precomputed_beam(in, phasors, nbeam, beam, 1024 * b + n);
      std::vector<float> totals(points, 0.0f);
      for (uint32_t w = 0; w < 32; ++w) {
        std::array<float, 32> lanes{};
        for (uint32_t l = 0; l < 32; ++l) {
          const uint32_t n = 32 * w + l;
          const uint32_t m = n % points;
          PhasedSum exchanged;
          for (uint32_t q = 0; q < points; ++q) {
            // n - m is the first sample of the group: with 4 points, n = 6 has m = 2 and reads
            // samples 4 to 7. As 4 and 8 divide 32, a group never spans two warps.
            const PhasedSum& v = beam_samples[n - m + q];
            exchanged.re = exchanged.re + hadamard(m, q) * v.re;
            exchanged.im = exchanged.im + hadamard(m, q) * v.im;
          }
          lanes[l] = exchanged.power();
        }
        const std::array<float, 32> sums = warp_tree(lanes, 16, points);
        for (uint32_t m = 0; m < points; ++m) totals[m] += sums[m];
      }
      // The outputs of one beam and block lie next to each other. With 2 blocks and 4 points,
      // output 3 of beam 1 in block 0 is element 11.
      for (uint32_t m = 0; m < points; ++m) out[(beam * nblocks + b) * points + m] = totals[m];
    }
  }
}
