// Pieces shared by the channelisation's conversions of every vector width.
//
// Each file that includes this is compiled for its own instruction set, so
// everything here has internal linkage: a copy compiled for AVX2 must never
// stand in for the copy of a file that runs without it.
#ifndef RAVIX_CHANNEL_TILES_H
#define RAVIX_CHANNEL_TILES_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// 16, 8, 4 or 2 codes into the low bytes of a vector, by one load of their
// width: a narrower copy into a vector in memory would stall the wide load
// that reads it back.
template <unsigned Bytes>
VECTOR_STEP __m128i load_codes(const int8_t *codes) {
  if constexpr (Bytes == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes));
  if constexpr (Bytes == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(codes));
  std::conditional_t<Bytes == 4, int32_t, uint16_t> word;
  std::memcpy(&word, codes, sizeof word);
  return _mm_cvtsi32_si128(word);
}

// The reverse: the low 8, 4 or 2 bytes of a vector stored by one store.
template <unsigned Bytes>
VECTOR_STEP void store_codes(int8_t *codes, __m128i v) {
  if constexpr (Bytes == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(codes), v);
  } else {
    const auto word = static_cast<std::conditional_t<Bytes == 4, int32_t, uint16_t>>(_mm_cvtsi128_si32(v));
    std::memcpy(codes, &word, sizeof word);
  }
}
#endif

}  // namespace
}  // namespace ravix

#endif
