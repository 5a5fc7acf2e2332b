// The channelisation's tiles in vectors of eight floats (AVX2). This file
// alone is compiled for AVX2, and its conversions run only on processors
// that have it; they give the same floats and codes as the four-float tiles
// with about half the instructions, and the signals are written 32 bytes
// (four times of one antenna) at a time.
#include "channel_codes.h"

#include "channel_tiles.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace ravix {

#if defined(__AVX2__)

namespace {

// Eight codes as 32-bit integers, each floor(s - 0.5) for s the scaled
// value: the conversion rounds s to the nearest integer r (the processor's
// default rounding), and the comparison gives -1 except where s is exactly
// r + 0.5, a tie rounded down to even, whose code is r itself.
template <typename Scale>
VECTOR_STEP __m256i eight_codes(__m256 values, Scale scale) {
  const __m256 s = scale(values);
  const __m256i r = _mm256_cvtps_epi32(s);
  const __m256 tie = _mm256_add_ps(_mm256_cvtepi32_ps(r), _mm256_set1_ps(0.5f));
  return _mm256_add_epi32(r, _mm256_castps_si256(_mm256_cmp_ps(s, tie, _CMP_NEQ_UQ)));
}

// The low bytes of 32-bit codes (below 183 in magnitude): the saturating
// packs leave them unchanged once reduced modulo 256 between the two.
VECTOR_STEP __m256i low_bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i low_byte = _mm256_set1_epi16(0xff);
  return _mm256_packus_epi16(_mm256_and_si256(_mm256_packs_epi32(a, b), low_byte),
                             _mm256_and_si256(_mm256_packs_epi32(c, d), low_byte));
}

// Eight values, code + 0.5, from the eight codes in the low bytes of v.
VECTOR_STEP __m256d eight_values(__m128i v) {
  return _mm256_castps_pd(_mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(v)), _mm256_set1_ps(0.5f)));
}

VECTOR_STEP __m256d load_halves(const float *low, const float *high) {
  return _mm256_castps_pd(_mm256_loadu2_m128(high, low));
}

VECTOR_STEP void store(float *to, __m256d v) { _mm256_storeu_pd(reinterpret_cast<double *>(to), v); }

// Each 64-bit lane below is one complex value. On the way in a tile is G
// antennas by four times, codes stride bytes apart from one time to the
// next; each vector ends as four times of one antenna, signal rows being
// 2 * row floats apart.
template <unsigned G>
VECTOR_STEP void signals_of_tile(float *first, uint64_t row, const int8_t *codes, uint64_t stride) {
  if constexpr (G >= 4) {
    // Four antennas at a time: one vector a time, then a 4 x 4 transpose.
#pragma GCC unroll 2
    for (unsigned h = 0; h < G / 4; ++h) {
      __m256d at[4];
#pragma GCC unroll 4
      for (unsigned t = 0; t < 4; ++t)
        at[t] = eight_values(load_codes<8>(codes + t * stride + 8 * h));
      const __m256d even01 = _mm256_unpacklo_pd(at[0], at[1]), odd01 = _mm256_unpackhi_pd(at[0], at[1]);
      const __m256d even23 = _mm256_unpacklo_pd(at[2], at[3]), odd23 = _mm256_unpackhi_pd(at[2], at[3]);
      float *to = first + 8 * h * row;
      store(to, _mm256_permute2f128_pd(even01, even23, 0x20));
      store(to + 2 * row, _mm256_permute2f128_pd(odd01, odd23, 0x20));
      store(to + 4 * row, _mm256_permute2f128_pd(even01, even23, 0x31));
      store(to + 6 * row, _mm256_permute2f128_pd(odd01, odd23, 0x31));
    }
  } else if constexpr (G == 2) {
    // The four times' codes in one vector: times 0 and 1, then 2 and 3.
    const __m128i codes01 = _mm_unpacklo_epi32(load_codes<4>(codes), load_codes<4>(codes + stride));
    const __m128i codes23 =
        _mm_unpacklo_epi32(load_codes<4>(codes + 2 * stride), load_codes<4>(codes + 3 * stride));
    const __m256d at01 = eight_values(codes01), at23 = eight_values(codes23);
    store(first, _mm256_permute4x64_pd(_mm256_unpacklo_pd(at01, at23), 0xd8));
    store(first + 2 * row, _mm256_permute4x64_pd(_mm256_unpackhi_pd(at01, at23), 0xd8));
  } else {
    const __m128i codes01 = _mm_unpacklo_epi16(load_codes<2>(codes), load_codes<2>(codes + stride));
    const __m128i codes23 =
        _mm_unpacklo_epi16(load_codes<2>(codes + 2 * stride), load_codes<2>(codes + 3 * stride));
    store(first, eight_values(_mm_unpacklo_epi32(codes01, codes23)));
  }
}

// On the way out a tile is G antennas by two channels: each vector holds
// four antennas (or two, twice) at one channel, and the codes of the two
// channels go to the two rows of the block.
template <unsigned G, typename Scale>
VECTOR_STEP void codes_of_tile(int8_t *now, int8_t *next, const float *first, uint64_t row, Scale scale) {
  // The 32-bit groups of codes of a pack below, back in antenna order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  if constexpr (G >= 4) {
    __m256i at_now[2], at_next[2];
#pragma GCC unroll 2
    for (unsigned h = 0; h < G / 4; ++h) {
      const float *from = first + 8 * h * row;
      const __m256d even = load_halves(from, from + 4 * row), odd = load_halves(from + 2 * row, from + 6 * row);
      at_now[h] = eight_codes(_mm256_castpd_ps(_mm256_unpacklo_pd(even, odd)), scale);
      at_next[h] = eight_codes(_mm256_castpd_ps(_mm256_unpackhi_pd(even, odd)), scale);
    }
    if constexpr (G == 8) {
      const __m256i codes = _mm256_permutevar8x32_epi32(low_bytes(at_now[0], at_now[1], at_next[0], at_next[1]), order);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(now), _mm256_castsi256_si128(codes));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(next), _mm256_extracti128_si256(codes, 1));
    } else {
      const __m256i codes = _mm256_permutevar8x32_epi32(low_bytes(at_now[0], at_next[0], at_now[0], at_next[0]), order);
      const __m128i both = _mm256_castsi256_si128(codes);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(now), both);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(next), _mm_unpackhi_epi64(both, both));
    }
  } else if constexpr (G == 2) {
    // Each antenna's two channels side by side, reordered to one channel
    // of both antennas in each lane.
    const __m256d channels = _mm256_permute4x64_pd(load_halves(first, first + 2 * row), 0xd8);
    const __m256i at = eight_codes(_mm256_castpd_ps(channels), scale);
    const __m256i codes = low_bytes(at, at, at, at);
    store_codes<4>(now, _mm256_castsi256_si128(codes));
    store_codes<4>(next, _mm256_extracti128_si256(codes, 1));
  } else {
    // One antenna's two channels, in both lanes: its four codes in order.
    const __m256i at = eight_codes(_mm256_broadcast_ps(reinterpret_cast<const __m128 *>(first)), scale);
    const __m128i codes = _mm256_castsi256_si128(low_bytes(at, at, at, at));
    store_codes<2>(now, codes);
    store_codes<2>(next, _mm_srli_epi32(codes, 16));
  }
}

}  // namespace

bool runs_eight_float_tiles() {
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return runs;
}

void codes_to_signals_in_eight_float_tiles(float *signals, uint64_t row, const int8_t *codes, unsigned nant,
                                           unsigned npt) {
  const uint64_t stride = uint64_t{2} * nant;
  for (unsigned k = 0; k < npt; k += 4)
    for_each_tile(nant, [&](auto antennas, unsigned a) {
      signals_of_tile<antennas>(signals + 2 * (a * row + k), row, codes + k * stride + 2 * a, stride);
    });
}

void spectra_to_codes_in_eight_float_tiles(int8_t *codes, const float *spectra, uint64_t row, unsigned nant,
                                           unsigned npt) {
  with_scale(npt, [&](auto scale) {
    for (unsigned m = 0; m < npt; m += 2)
      for_each_tile(nant, [&](auto antennas, unsigned a) {
        int8_t *now = codes + 2 * (uint64_t{m} * nant + a);
        codes_of_tile<antennas>(now, now + 2 * nant, spectra + 2 * (a * row + m), row, scale);
      });
  });
}

#else

// Built without AVX2: never runs, so the conversions are never called.
bool runs_eight_float_tiles() { return false; }
void codes_to_signals_in_eight_float_tiles(float *, uint64_t, const int8_t *, unsigned, unsigned) {}
void spectra_to_codes_in_eight_float_tiles(int8_t *, const float *, uint64_t, unsigned, unsigned) {}

#endif

}  // namespace ravix
