/*
 * Computes on the host, one sample at a time, the results the rephase and sum tests expect. Each
 * operation unpacks a word into two signed codes, works in float and packs the result again. The
 * rephasings overwrite their buffer; the sum returns a new one. Which products are fused matters,
 * since one different rounding can change a code.
 */
#include "rephase_reference.h"

#include <cmath>

namespace rephase_reference {

// The masks keep the low byte of each code, so 200 is stored as 0xc8 and real_of reads it back as
// -56.
uint16_t word_of(int real, int imag) { return static_cast<uint16_t>((real & 0xff) | ((imag & 0xff) << 8)); }
int real_of(uint16_t word) { return static_cast<int8_t>(word & 0xff); }
int imag_of(uint16_t word) { return static_cast<int8_t>(word >> 8); }

void rephase_fst(std::vector<uint16_t>& buffer, const std::vector<float2>& phasors, const std::vector<float>& scales,
                 uint32_t nchan, uint32_t nant, uint64_t ndat) {
  for (uint64_t f = 0; f < nchan; ++f)
    for (uint64_t s = 0; s < nant; ++s)
      for (uint64_t t = 0; t < ndat; ++t) {
        uint16_t& word = buffer[(f * nant + s) * ndat + t];
        const float r = static_cast<float>(real_of(word));
        const float i = static_cast<float>(imag_of(word));
        const float2 phasor = phasors[f * 32 + t % 32];
        const float rp = r * phasor.x;
        const float qi = phasor.y * i;
        const float u = rp - qi;
        // Only phasor.x * i is rounded before this sum, whereas u rounds both products; fusing the
        // other one could change the code.
        const float v = std::fma(r, phasor.y, phasor.x * i);
        const float scaled_u = scales[s] * u;
        const float scaled_v = scales[s] * v;
        word = word_of(static_cast<int>(std::trunc(scaled_u)), static_cast<int>(std::trunc(scaled_v)));
      }
}

void rephase_tfs(std::vector<uint16_t>& buffer, const std::vector<float>& scales, uint32_t nchan, uint32_t nant,
                 uint32_t chan_offset) {
  // Over 32 samples channel 1 turns by 5 whole turns, so t % 32 below keeps the phase.
  const float k = static_cast<float>(2.0 * M_PI * 5.0 / 32.0);
  for (uint64_t n = 0; n < buffer.size(); ++n) {
    const uint64_t t = n / (uint64_t{nchan} * nant);
    const uint32_t f = static_cast<uint32_t>(n % (uint64_t{nchan} * nant) / nant);
    const uint32_t s = static_cast<uint32_t>(n % nant);
    const float channel_angle = static_cast<float>(f + chan_offset) * k;
    const float theta = static_cast<float>(t % 32) * channel_angle;
    const float sn = std::sin(theta);
    const float cs = std::cos(theta);
    const float a = static_cast<float>(real_of(buffer[n])) + 0.5f;
    const float b = static_cast<float>(imag_of(buffer[n])) + 0.5f;
    // (a + ib)(sn - i cs) = (a sn + b cs) + i(b sn - a cs).
    const float u = std::fma(a, sn, b * cs);
    const float v = std::fma(b, sn, -(a * cs));
    const float real = std::nearbyint(std::fma(scales[s], u, -0.5f));
    const float imag = std::nearbyint(std::fma(scales[s], v, -0.5f));
    buffer[n] = word_of(static_cast<int>(real), static_cast<int>(imag));
  }
}

std::vector<uint16_t> sum_ant(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t nant, uint64_t ndat) {
  std::vector<uint16_t> out(nchan * ndat);
  for (uint64_t f = 0; f < nchan; ++f)
    for (uint64_t t = 0; t < ndat; ++t) {
      float real = 0.0f;
      float imag = 0.0f;
      for (uint64_t s = 0; s < nant; s += 2) {
        const uint16_t word = in[(f * nant + s) * ndat + t];
        real = static_cast<float>(static_cast<double>(real) + (real_of(word) + 0.5));
        imag = static_cast<float>(static_cast<double>(imag) + (imag_of(word) + 0.5));
      }
      // A single 0.5 comes off the whole sum: codes 7 and 7 give 15 - 0.5 = 14.5, which rounds to
      // the even 14.
      out[f * ndat + t] =
          word_of(static_cast<int>(std::nearbyint(real - 0.5f)), static_cast<int>(std::nearbyint(imag - 0.5f)));
    }
  return out;
}

}  // namespace rephase_reference
