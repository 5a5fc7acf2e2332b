#include "channel_codes.h"

#include "channel_tiles.h"

namespace ravix {

namespace {

// Adding and subtracting 1.5 x 2^23 rounds a float of magnitude below 2^22
// to the nearest integer (ties to even): the sum has no bits below units.
constexpr float kRoundingShift = 12582912.0f;

// floor(s - 0.5) from r, the integer nearest s: s - 0.5 lies in [r - 1, r)
// except when s is exactly r + 0.5 (a tie rounded down to even), where it is
// r. s - 0.5 itself is not always a float, so it is never formed; r + 0.5
// is exact for |r| < 2^22, and so is every step here.
int8_t code_of(float s) {
  const float r = (s + kRoundingShift) - kRoundingShift;
  const int32_t code = static_cast<int32_t>(r) - static_cast<int32_t>(s != r + 0.5f);
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(code) & 0xffu));
}

#if defined(__SSE2__)
// code_of on four values, as 32-bit integers: the conversion rounds to the
// nearest integer (the processor's default rounding), and the comparison
// gives -1 where s is not a tie, 0 where it is.
template <typename Scale>
VECTOR_STEP __m128i four_codes(__m128 values, Scale scale) {
  const __m128 s = scale(values);
  const __m128i r = _mm_cvtps_epi32(s);
  const __m128 tie = _mm_add_ps(_mm_cvtepi32_ps(r), _mm_set1_ps(0.5f));
  return _mm_add_epi32(r, _mm_castps_si128(_mm_cmpneq_ps(s, tie)));
}

// Sixteen codes from four vectors of four values. The codes (below 183 in
// magnitude) pass the saturating pack to 16 bits unchanged; reduced modulo
// 256 there, they pass the pack to 8 bits unchanged too.
template <typename Scale>
VECTOR_STEP __m128i sixteen_codes(__m128 v0, __m128 v1, __m128 v2, __m128 v3, Scale scale) {
  const __m128i low_byte = _mm_set1_epi16(0xff);
  const __m128i low = _mm_and_si128(_mm_packs_epi32(four_codes(v0, scale), four_codes(v1, scale)), low_byte);
  const __m128i high = _mm_and_si128(_mm_packs_epi32(four_codes(v2, scale), four_codes(v3, scale)), low_byte);
  return _mm_packus_epi16(low, high);
}

// Four vectors of values, codes + 0.5, from sixteen codes. Each code plus
// 128 (0..255), placed in bits 8..15 of a float whose other bits are those
// of 2^15, makes the float 2^15 + code + 128; subtracting 2^15 + 127.5
// leaves code + 0.5 exactly.
VECTOR_STEP void sixteen_values(__m128 values[4], __m128i codes) {
  const __m128i offset = _mm_xor_si128(codes, _mm_set1_epi8(-128));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low16 = _mm_unpacklo_epi8(zero, offset);
  const __m128i high16 = _mm_unpackhi_epi8(zero, offset);
  const __m128i exponent = _mm_set1_epi16(0x4700);
  const __m128i words[4] = {_mm_unpacklo_epi16(low16, exponent), _mm_unpackhi_epi16(low16, exponent),
                            _mm_unpacklo_epi16(high16, exponent), _mm_unpackhi_epi16(high16, exponent)};
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) values[i] = _mm_sub_ps(_mm_castsi128_ps(words[i]), _mm_set1_ps(32895.5f));
}

// The tiles below hold G antennas (8, 4 or 2) at two successive times; each
// vector holds one pair of antennas at one time. An odd antenna count ends
// with one antenna alone, whose vector holds its two times.

// A tile's values from the codes of its antennas at the two times. The codes
// of both times fill one vector of sixteen where G is below 8.
template <unsigned G>
VECTOR_STEP void tile_values(__m128 now[G / 2], __m128 next[G / 2], const int8_t *now_codes,
                             const int8_t *next_codes) {
  if constexpr (G == 8) {
    sixteen_values(now, load_codes<16>(now_codes));
    sixteen_values(next, load_codes<16>(next_codes));
  } else {
    __m128 values[4];
    sixteen_values(values, _mm_unpacklo_epi64(load_codes<2 * G>(now_codes), load_codes<2 * G>(next_codes)));
    if constexpr (G == 4) {
      now[0] = values[0], now[1] = values[1], next[0] = values[2], next[1] = values[3];
    } else {
      now[0] = values[0], next[0] = values[2];
    }
  }
}

// The reverse: a tile's codes at the two times from its values.
template <unsigned G, typename Scale>
VECTOR_STEP void store_tile_codes(int8_t *now_codes, int8_t *next_codes, const __m128 now[G / 2],
                                  const __m128 next[G / 2], Scale scale) {
  if constexpr (G == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(now_codes), sixteen_codes(now[0], now[1], now[2], now[3], scale));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(next_codes),
                     sixteen_codes(next[0], next[1], next[2], next[3], scale));
  } else {
    const __m128i codes = G == 4 ? sixteen_codes(now[0], now[1], next[0], next[1], scale)
                                 : sixteen_codes(now[0], now[0], next[0], next[0], scale);
    store_codes<2 * G>(now_codes, codes);
    store_codes<2 * G>(next_codes, _mm_unpackhi_epi64(codes, codes));
  }
}

// The block's codes (time slowest, then antenna, then real and imaginary)
// into one signal per antenna, in tiles of antennas by two times:
// exchanging halves between the vectors of the two times gives each
// antenna's two times.
void codes_to_signals_in_tiles(float *signals, uint64_t row, const int8_t *codes, unsigned nant, unsigned npt) {
  for (unsigned k = 0; k < npt; k += 2) {
    for_each_tile(nant, [&](auto antennas, unsigned a) {
      constexpr unsigned G = antennas;
      const int8_t *now_codes = codes + 2 * (uint64_t{k} * nant + a);
      float *first = signals + 2 * (a * row + k);
      if constexpr (G == 1) {
        __m128 values[4];
        sixteen_values(values, _mm_unpacklo_epi16(load_codes<2>(now_codes), load_codes<2>(now_codes + 2 * nant)));
        _mm_storeu_ps(first, values[0]);
      } else {
        __m128 now[G / 2];
        __m128 next[G / 2];
        tile_values<G>(now, next, now_codes, now_codes + 2 * nant);
#pragma GCC unroll 4
        for (unsigned j = 0; j < G / 2; ++j) {
          float *even = first + 4 * j * row;
          _mm_storeu_ps(even, _mm_movelh_ps(now[j], next[j]));
          _mm_storeu_ps(even + 2 * row, _mm_movehl_ps(next[j], now[j]));
        }
      }
    });
  }
}

// The reverse of codes_to_signals_in_tiles for the spectra, scaled and
// coded on the way.
template <typename Scale>
void spectra_to_codes_in_tiles(int8_t *codes, const float *spectra, uint64_t row, unsigned nant, unsigned npt,
                               Scale scale) {
  for (unsigned m = 0; m < npt; m += 2) {
    for_each_tile(nant, [&](auto antennas, unsigned a) {
      constexpr unsigned G = antennas;
      const float *first = spectra + 2 * (a * row + m);
      int8_t *now_codes = codes + 2 * (uint64_t{m} * nant + a);
      if constexpr (G == 1) {
        const __m128 channels = _mm_loadu_ps(first);
        const __m128i both = sixteen_codes(channels, channels, channels, channels, scale);
        store_codes<2>(now_codes, both);
        store_codes<2>(now_codes + 2 * nant, _mm_srli_epi32(both, 16));
      } else {
        __m128 channels[G];  // antenna a + i at channels m and m + 1
#pragma GCC unroll 8
        for (unsigned i = 0; i < G; ++i) channels[i] = _mm_loadu_ps(first + 2 * i * row);
        __m128 now[G / 2];
        __m128 next[G / 2];
#pragma GCC unroll 4
        for (unsigned j = 0; j < G / 2; ++j) {
          now[j] = _mm_movelh_ps(channels[2 * j], channels[2 * j + 1]);
          next[j] = _mm_movehl_ps(channels[2 * j + 1], channels[2 * j]);
        }
        store_tile_codes<G>(now_codes, now_codes + 2 * nant, now, next, scale);
      }
    });
  }
}
#endif

// Sixteen codes at a time where the processor has vectors of four floats.
template <typename Scale>
void scaled_codes(int8_t *codes, const float *values, uint64_t count, Scale scale) {
  uint64_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i packed = sixteen_codes(_mm_loadu_ps(values + i), _mm_loadu_ps(values + i + 4),
                                         _mm_loadu_ps(values + i + 8), _mm_loadu_ps(values + i + 12), scale);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(codes + i), packed);
  }
#endif
  for (; i < count; ++i) codes[i] = code_of(scale(values[i]));
}

}  // namespace

// GCC vectorises loops of unknown length only from -O3 or when asked; Clang
// does at -O2 and knows no such attribute.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("tree-vectorize")]]
#endif
void codes_to_values(float *__restrict values, const int8_t *__restrict codes, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) values[i] = static_cast<float>(codes[i]) + 0.5f;
}

void values_to_codes(int8_t *codes, const float *values, uint64_t count, unsigned npt) {
  with_scale(npt, [&](auto scale) { scaled_codes(codes, values, count, scale); });
}

bool converts_in_tiles(unsigned nant, unsigned npt, Tiles tiles) {
  if (nant < 2) return false;
  switch (tiles) {
    case Tiles::FourFloats:
#if defined(__SSE2__)
      return npt % 2 == 0;
#else
      return false;
#endif
    case Tiles::EightFloats:
      return npt % 4 == 0 && runs_eight_float_tiles();
  }
  return false;
}

Tiles widest_tiles(unsigned nant, unsigned npt) {
  return converts_in_tiles(nant, npt, Tiles::EightFloats) ? Tiles::EightFloats : Tiles::FourFloats;
}

void codes_to_signals(float *signals, uint64_t row, const int8_t *codes, unsigned nant, unsigned npt, Tiles tiles) {
  if (tiles == Tiles::EightFloats) return codes_to_signals_in_eight_float_tiles(signals, row, codes, nant, npt);
#if defined(__SSE2__)
  codes_to_signals_in_tiles(signals, row, codes, nant, npt);
#else
  (void)signals, (void)row, (void)codes, (void)nant, (void)npt;
#endif
}

void spectra_to_codes(int8_t *codes, const float *spectra, uint64_t row, unsigned nant, unsigned npt, Tiles tiles) {
  if (tiles == Tiles::EightFloats) return spectra_to_codes_in_eight_float_tiles(codes, spectra, row, nant, npt);
#if defined(__SSE2__)
  with_scale(npt, [&](auto scale) { spectra_to_codes_in_tiles(codes, spectra, row, nant, npt, scale); });
#else
  (void)codes, (void)spectra, (void)row, (void)nant, (void)npt;
#endif
}

}  // namespace ravix
