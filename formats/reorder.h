// Reordering of complex 8-bit samples (two bytes each) into TFS frames.
#pragma once

#include <cstdint>

namespace ravix_formats {

// k frames of (signal, channel) samples each, into (channel, signal).
void tsf_to_tfs(const int8_t* in, int8_t* out, uint64_t k, uint32_t nchan, uint32_t nsig);

// nchan runs of k (time, signal) samples, into k frames of (channel, signal).
void fts_to_tfs(const int8_t* in, int8_t* out, uint64_t k, uint32_t nchan, uint32_t nsig);

}  // namespace ravix_formats
