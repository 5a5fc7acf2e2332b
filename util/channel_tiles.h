// Pieces shared by the channelisation's conversions of every vector width.
//
// Each file that includes this is compiled for its own instruction set, so
// everything here has internal linkage: a copy compiled for AVX2 must never
// stand in for the copy of a file that runs without it.
#ifndef RAVIX_CHANNEL_TILES_H
#define RAVIX_CHANNEL_TILES_H

#include <cstdint>
#include <type_traits>

// The vector helpers are small steps of hot loops: inlined, and their short
// loops unrolled, the vectors stay in registers instead of passing through
// memory.
#define VECTOR_STEP [[gnu::always_inline]] inline

namespace ravix {
namespace {

// The scaling by 1/npt, of one value or of a vector of them.
struct Divide {
  float points;
  template <typename V>
  VECTOR_STEP V operator()(V x) const {
    return x / points;
  }
};

struct MultiplyByReciprocal {
  float reciprocal;
  template <typename V>
  VECTOR_STEP V operator()(V x) const {
    return x * reciprocal;
  }
};

// Calls f with the scaling by 1/npt: for a power of two, multiplying by the
// reciprocal (itself exact) rounds the same quotient as the division and is
// several times cheaper.
template <typename F>
void with_scale(unsigned npt, F f) {
  const auto points = static_cast<float>(npt);
  if ((npt & (npt - 1)) == 0) {
    f(MultiplyByReciprocal{1.0f / points});
  } else {
    f(Divide{points});
  }
}

// Calls tile(G, a) for tiles of G antennas from antenna a that cover all
// nant: eights, then a four, a two and a one where they remain. G is a
// constant of the call, so each size of tile compiles to its own code.
template <typename F>
VECTOR_STEP void for_each_tile(unsigned nant, F tile) {
  unsigned a = 0;
  for (; a + 8 <= nant; a += 8) tile(std::integral_constant<unsigned, 8>{}, a);
  if (a + 4 <= nant) tile(std::integral_constant<unsigned, 4>{}, a), a += 4;
  if (a + 2 <= nant) tile(std::integral_constant<unsigned, 2>{}, a), a += 2;
  if (a < nant) tile(std::integral_constant<unsigned, 1>{}, a);
}

}  // namespace
}  // namespace ravix

#endif
