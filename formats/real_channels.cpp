/*
 * Runs one transform plan again and again over a fixed pair of buffers. The caller fills the input
 * buffer, then calls transform, which writes the scaled result as bytes.
 */
#include "real_channels.h"

#include <algorithm>
#include <cmath>

namespace ravix_formats {

namespace {

// Clamping comes before the cast, because converting an out-of-range float to int8_t is undefined.
int8_t quantise(float x) { return int8_t(std::clamp(std::nearbyint(x), -127.0f, 127.0f)); }

}  // namespace

RealChanneliser::RealChanneliser(uint32_t n)
    : n_(n),
      scale_(1.0f / std::sqrt(float(2 * n))),
      in_(fftwf_alloc_real(2 * n)),
      out_(fftwf_alloc_complex(n + 1)),
      plan_(fftwf_plan_dft_r2c_1d(int(2 * n), in_, out_, FFTW_ESTIMATE)) {}

RealChanneliser::~RealChanneliser() {
  fftwf_destroy_plan(plan_);
  fftwf_free(in_);
  fftwf_free(out_);
}

void RealChanneliser::transform(int8_t* out, size_t stride) {
  fftwf_execute(plan_);
  for (uint32_t b = 0; b < n_; ++b) {
    out[b * stride] = quantise(out_[b][0] * scale_);
    out[b * stride + 1] = quantise(out_[b][1] * scale_);
  }
}

}  // namespace ravix_formats
