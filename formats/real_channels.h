// Real samples made into complex channels: each block of 2N real samples
// goes through a real-to-complex transform of length 2N; bins 0 .. N-1 are
// kept (the Nyquist bin is left out), divided by sqrt(2N), rounded and held
// to -127 .. 127.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstdint>

namespace ravix_formats {

constexpr uint32_t kDefaultRealChannels = 32;

class RealChanneliser {
 public:
  explicit RealChanneliser(uint32_t n);
  ~RealChanneliser();
  RealChanneliser(const RealChanneliser&) = delete;
  RealChanneliser& operator=(const RealChanneliser&) = delete;

  // The 2N samples of the next block, to be filled by the caller.
  float* input() { return in_; }
  // Channel b of the block goes to out + b * stride (real byte, imaginary byte).
  void transform(int8_t* out, size_t stride);

 private:
  uint32_t n_;
  float scale_;
  float* in_;
  fftwf_complex* out_;
  fftwf_plan plan_;
};

}  // namespace ravix_formats
