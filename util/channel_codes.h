// The 8-bit codes of the channelisation and the floats it transforms.
#ifndef RAVIX_CHANNEL_CODES_H
#define RAVIX_CHANNEL_CODES_H

#include <cstdint>

namespace ravix {

// values[i] = codes[i] + 0.5, the offset that centres 8-bit codes.
void codes_to_values(float *values, const int8_t *codes, uint64_t count);

// codes[i] = floor(s - 0.5) modulo 256, without saturation, for s the value
// divided by npt in single precision. Exact for |s| < 2^22; a transform of
// 8-bit data divided by its length stays below 182 in magnitude.
void values_to_codes(int8_t *codes, const float *values, uint64_t count, unsigned npt);

// The tiles that convert a block between its codes and one signal per
// antenna: G antennas (eight, then a four, a two and a one where they
// remain) by two successive times, in vectors of four floats (SSE2), or by
// four times on the way in, in vectors of eight floats (AVX2), on
// processors that have them. Both give the same floats and codes.
enum class Tiles { FourFloats, EightFloats };

// Whether the tiles can convert blocks of nant antennas and npt points on
// this processor: two antennas or more, and a number of points that is a
// multiple of 2 (four-float tiles) or 4 (eight-float tiles).
bool converts_in_tiles(unsigned nant, unsigned npt, Tiles tiles);

// The widest tiles for that shape on this processor; whether they convert
// it at all, converts_in_tiles says.
Tiles widest_tiles(unsigned nant, unsigned npt);

// A block's codes (time slowest, then antenna, then real and imaginary)
// into one signal per antenna: signal a, time k is complex value
// a * row + k of signals, each part its code + 0.5.
void codes_to_signals(float *signals, uint64_t row, const int8_t *codes, unsigned nant, unsigned npt, Tiles tiles);

// The reverse for the spectra: channel m of antenna a (complex value
// a * row + m) coded as values_to_codes does, at its place in the block.
void spectra_to_codes(int8_t *codes, const float *spectra, uint64_t row, unsigned nant, unsigned npt, Tiles tiles);

// The eight-float tiles, in their own file compiled for AVX2: whether this
// build has them and the processor runs them, and the two conversions,
// called only when it does.
bool runs_eight_float_tiles();
void codes_to_signals_in_eight_float_tiles(float *signals, uint64_t row, const int8_t *codes, unsigned nant,
                                           unsigned npt);
void spectra_to_codes_in_eight_float_tiles(int8_t *codes, const float *spectra, uint64_t row, unsigned nant,
                                           unsigned npt);

}  // namespace ravix

#endif
