// Channelisation of raw voltages: every block of npt time samples of each
// antenna becomes one time sample of npt channels, in place.
//
// A block is npt samples of nant antennas, antenna fastest, each sample a
// pair of 8-bit codes (real, imaginary). FFTW transforms contiguous signals
// several times faster than strided ones, so the block is turned into one
// contiguous signal per antenna and the spectra back into the block's order.
// Where the shape allows, that happens in small tiles of vectors on the way
// between codes and floats; otherwise the conversions run over the whole
// block in memory order and cache-sized tiles transpose it.
#include "ravix_util.h"

#include "channel_codes.h"

#include <cstdio>
#include <cstring>
#include <fftw3.h>

namespace {

// FFTW's planner keeps global state, and callers may channelise frames from
// several threads at once: have FFTW serialise its planner, once, at load.
const bool planner_is_thread_safe = [] {
  fftwf_make_planner_thread_safe();
  return true;
}();

// Two complex values, as one vector of two 8-byte lanes.
typedef uint64_t ComplexPair __attribute__((vector_size(16)));

ComplexPair load_pair(const fftwf_complex *from) {
  ComplexPair v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void store_pair(fftwf_complex *to, ComplexPair v) { std::memcpy(to, &v, sizeof v); }

// to[c * to_row + r] = from[r * from_row + c] for r < rows, c < cols, in
// tiles whose rows and columns both stay in the first-level cache, moving
// 2 x 2 squares with two shuffles where both dimensions allow.
void transpose(fftwf_complex *__restrict to, uint64_t to_row, const fftwf_complex *__restrict from,
               uint64_t from_row, uint64_t rows, uint64_t cols) {
  constexpr uint64_t kTile = 16;
  for (uint64_t r0 = 0; r0 < rows; r0 += kTile) {
    const uint64_t r1 = r0 + kTile < rows ? r0 + kTile : rows;
    for (uint64_t c0 = 0; c0 < cols; c0 += kTile) {
      const uint64_t c1 = c0 + kTile < cols ? c0 + kTile : cols;
      uint64_t r = r0;
      for (; r + 2 <= r1; r += 2) {
        uint64_t c = c0;
        for (; c + 2 <= c1; c += 2) {
          const ComplexPair upper = load_pair(from + r * from_row + c);
          const ComplexPair lower = load_pair(from + (r + 1) * from_row + c);
          store_pair(to + c * to_row + r, __builtin_shufflevector(upper, lower, 0, 2));
          store_pair(to + (c + 1) * to_row + r, __builtin_shufflevector(upper, lower, 1, 3));
        }
        for (; c < c1; ++c) {
          std::memcpy(to[c * to_row + r], from[r * from_row + c], sizeof(fftwf_complex));
          std::memcpy(to[c * to_row + r + 1], from[(r + 1) * from_row + c], sizeof(fftwf_complex));
        }
      }
      for (; r < r1; ++r)
        for (uint64_t c = c0; c < c1; ++c) std::memcpy(to[c * to_row + r], from[r * from_row + c], sizeof(fftwf_complex));
    }
  }
}

}  // namespace

extern "C" int ravix_channelise_frame(int8_t *buffer, uint64_t bytes, unsigned nant, unsigned npt) {
  if (nant == 0 || npt == 0) {
    fprintf(stderr, "cannot channelise %u antennas with a transform of %u points\n", nant, npt);
    return -1;
  }
  // Every antenna's signal starts on a 32-byte boundary, as FFTW's vector
  // code needs when a plan made for one array runs on another, and one cache
  // line past a multiple of 64 bytes: with signals a power of two apart,
  // a tile's columns would all fall in the same few cache sets.
  const uint64_t row = ((uint64_t{npt} + 7) & ~uint64_t{7}) + 8;
  const size_t array_bytes = sizeof(fftwf_complex) * nant * row;
  auto *signals = static_cast<fftwf_complex *>(fftwf_malloc(array_bytes));
  auto *spectra = static_cast<fftwf_complex *>(fftwf_malloc(array_bytes));
  if (signals == nullptr || spectra == nullptr) {
    fprintf(stderr, "could not allocate %ld bytes\n", static_cast<long>(array_bytes));
    fftwf_free(signals);
    fftwf_free(spectra);
    return -1;
  }
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(npt), signals, spectra, FFTW_FORWARD, FFTW_ESTIMATE);

  // Shapes that convert in tiles go straight between the codes and the
  // signals; the others have the block's order in floats staged in
  // whichever array is free and transposed.
  const ravix::Tiles tiles = ravix::widest_tiles(nant, npt);
  const bool in_tiles = ravix::converts_in_tiles(nant, npt, tiles);
  auto *staged_in = reinterpret_cast<float *>(spectra);
  auto *staged_out = reinterpret_cast<float *>(signals);
  const uint64_t block_bytes = uint64_t{2} * nant * npt;
  const uint64_t nblocks = bytes / block_bytes;
  for (uint64_t b = 0; b < nblocks; ++b) {
    int8_t *block = buffer + b * block_bytes;
    if (in_tiles) {
      ravix::codes_to_signals(reinterpret_cast<float *>(signals), row, block, nant, npt, tiles);
    } else {
      ravix::codes_to_values(staged_in, block, block_bytes);
      transpose(signals, row, spectra, nant, npt, nant);
    }
    for (unsigned a = 0; a < nant; ++a) fftwf_execute_dft(plan, signals + a * row, spectra + a * row);
    if (in_tiles) {
      ravix::spectra_to_codes(block, reinterpret_cast<const float *>(spectra), row, nant, npt, tiles);
    } else {
      transpose(signals, nant, spectra, row, nant, npt);
      ravix::values_to_codes(block, staged_out, block_bytes, npt);
    }
  }

  fftwf_destroy_plan(plan);
  fftwf_free(signals);
  fftwf_free(spectra);
  return 0;
}
