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

// Whether the two functions below can convert blocks of nant antennas and
// npt points (in tiles of eight, four, two or one antennas by two points,
// where the processor has vectors of four floats): two antennas or more and
// an even number of points.
bool converts_in_tiles(unsigned nant, unsigned npt);

// A block's codes (time slowest, then antenna, then real and imaginary)
// into one signal per antenna: signal a, time k is complex value
// a * row + k of signals, each part its code + 0.5.
void codes_to_signals(float *signals, uint64_t row, const int8_t *codes, unsigned nant, unsigned npt);

// The reverse for the spectra: channel m of antenna a (complex value
// a * row + m) coded as values_to_codes does, at its place in the block.
void spectra_to_codes(int8_t *codes, const float *spectra, uint64_t row, unsigned nant, unsigned npt);

}  // namespace ravix

#endif
