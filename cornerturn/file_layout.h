// Byte layout of the per-channel beam files and of the beam-group files.
#pragma once

#include <cstdint>

namespace ravix_cornerturn {

// Both kinds of file start with this many bytes of ASCII text.
constexpr int64_t kHeaderBytes = 4096;

// Channel file: beams x samples floats, beam slowest.
inline int64_t channel_file_offset(int64_t samples, int64_t beam, int64_t sample) {
  return kHeaderBytes + (beam * samples + sample) * int64_t{sizeof(float)};
}

// Beam-group file: beams x channels x samples floats, beam slowest, sample fastest.
inline int64_t group_file_offset(int64_t channels, int64_t samples, int64_t local_beam, int64_t channel,
                                 int64_t sample) {
  return kHeaderBytes + ((local_beam * channels + channel) * samples + sample) * int64_t{sizeof(float)};
}

}  // namespace ravix_cornerturn
