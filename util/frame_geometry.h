// Sizes and offsets of TFS voltage frames, shared by the frame operations.
#ifndef RAVIX_UTIL_FRAME_GEOMETRY_H
#define RAVIX_UTIL_FRAME_GEOMETRY_H

#include <cstdint>

namespace ravix_util {

// Number of whole time samples of nchan x nant complex 8-bit values in bytes;
// negative counts, and frames without a channel or an antenna, hold none.
inline uint64_t whole_time_samples(int64_t bytes, unsigned nchan, unsigned nant) {
  if (bytes <= 0 || nchan == 0 || nant == 0) return 0;
  return static_cast<uint64_t>(bytes) / (uint64_t{2} * nchan * nant);
}

// Byte offset of the sample of time t, channel c and antenna a.
inline uint64_t sample_offset(uint64_t t, uint64_t c, uint64_t a, unsigned nchan, unsigned nant) {
  return 2 * ((t * nchan + c) * nant + a);
}

}  // namespace ravix_util

#endif
