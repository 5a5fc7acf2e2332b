// Extraction, transposition and clearing of arrays for the plots.
#include "frame_geometry.h"
#include "ravix_util.h"

#include <algorithm>

extern "C" void ravix_extract_channel(float *out, const int8_t *buffer, int64_t bytes, int channel,
                                      int antenna, unsigned nchan, unsigned nant) {
  // Negative indices are turned away before the casts below, which would make them large unsigned
  // values. A rejected request leaves out untouched.
  if (channel < 0 || antenna < 0) return;
  if (static_cast<unsigned>(channel) >= nchan || static_cast<unsigned>(antenna) >= nant) return;
  const uint64_t nsamp = ravix_util::whole_time_samples(bytes, nchan, nant);
  for (uint64_t t = 0; t < nsamp; ++t) {
    const int8_t *s = buffer + ravix_util::sample_offset(t, channel, antenna, nchan, nant);
    // Each time sample fills two floats, real then imaginary, so out needs room for 2 * nsamp of
    // them.
    out[2 * t] = s[0];
    out[2 * t + 1] = s[1];
  }
}

// With 3 samples of 2 channels, in[2] (sample 1, channel 0) goes to out[1]. The two arrays must
// not overlap.
extern "C" void ravix_transpose(float *out, const float *in, unsigned nsamp, const ravix_util_t *ctx) {
  const uint64_t nchan = ctx->nchan;
  for (uint64_t t = 0; t < nsamp; ++t)
    for (uint64_t c = 0; c < nchan; ++c) out[c * nsamp + t] = in[t * nchan + c];
}

extern "C" void ravix_zero_float(float *array, unsigned n) { std::fill_n(array, n, 0.0f); }

extern "C" void ravix_zero_uint(unsigned *array, unsigned n) { std::fill_n(array, n, 0u); }
