#include "header_vdif.h"

#include <string>

#include "layout.h"

namespace ravix_formats {

namespace {

uint32_t word(const uint8_t* b, int k) {
  return uint32_t(b[4 * k]) | uint32_t(b[4 * k + 1]) << 8 | uint32_t(b[4 * k + 2]) << 16 | uint32_t(b[4 * k + 3]) << 24;
}

}  // namespace

std::optional<VdifHeader> parse_vdif_header(const uint8_t* bytes, size_t size, FieldError* error) {
  if (size < 16) {
    *error = {"frame header", "cut short: " + std::to_string(size) + " bytes"};
    return std::nullopt;
  }
  VdifHeader h;
  const uint32_t w0 = word(bytes, 0), w1 = word(bytes, 1), w2 = word(bytes, 2), w3 = word(bytes, 3);
  h.invalid = w0 >> 31;
  h.legacy = (w0 >> 30) & 1;
  h.seconds = w0 & 0x3FFFFFFF;
  h.ref_epoch = (w1 >> 24) & 0x3F;
  h.frame_nr = w1 & 0xFFFFFF;
  const uint32_t log2_nchan = (w2 >> 24) & 0x1F;
  h.frame_bytes = uint64_t(w2 & 0xFFFFFF) * 8;
  h.complex_data = w3 >> 31;
  h.bits = ((w3 >> 26) & 0x1F) + 1;
  h.thread = (w3 >> 16) & 0x3FF;
  if (!h.legacy) {
    if (size < 32) {
      *error = {"frame header", "cut short: " + std::to_string(size) + " bytes"};
      return std::nullopt;
    }
    h.edv = word(bytes, 4) >> 24;
    if (h.edv == 1 || h.edv == 3) {
      // Rate of complex samples, or half the rate of real ones, in kHz or MHz.
      const uint32_t w4 = word(bytes, 4);
      const double unit = (w4 >> 23) & 1 ? 1e6 : 1e3;
      h.sample_rate_hz = double(w4 & 0x7FFFFF) * unit * (h.complex_data ? 1 : 2);
    }
  }
  if (log2_nchan > 20) {
    *error = {"log2(channels)", std::to_string(log2_nchan) + " is more than 20"};
    return std::nullopt;
  }
  h.nchan = 1u << log2_nchan;
  if (h.bits != 1 && h.bits != 2 && h.bits != 4 && h.bits != 8) {
    *error = {"bits per sample", std::to_string(h.bits) + "; 1, 2, 4 and 8 are read"};
    return std::nullopt;
  }
  const uint64_t sample_bits = uint64_t(h.nchan) * h.bits * (h.complex_data ? 2 : 1);
  if (h.frame_bytes <= h.header_bytes() || (h.frame_bytes - h.header_bytes()) * 8 % sample_bits != 0 ||
      h.frame_bytes > kMaxFrameBytes) {
    *error = {"frame length", std::to_string(h.frame_bytes) + " bytes is not a header and whole samples of " +
                                  std::to_string(sample_bits) + " bits"};
    return std::nullopt;
  }
  return h;
}

double vdif_mjd(uint32_t ref_epoch, double seconds) {
  // Epoch e starts on 1 January (even e) or 1 July (odd e) of 2000 + e / 2.
  const double epoch = *mjd_of_utc(std::to_string(2000 + ref_epoch / 2) + (ref_epoch % 2 ? "-07-01" : "-01-01") +
                                   "-00:00:00");
  // The seconds are elapsed seconds: the leap seconds inserted since the
  // epoch (days that begin just after one are listed) are not UTC days' time.
  constexpr double kAfterLeap[] = {53736, 54832, 56109, 57204, 57754};
  double mjd = epoch + seconds / 86400.0;
  for (int pass = 0; pass < 2; ++pass) {
    int leaps = 0;
    for (const double day : kAfterLeap) leaps += day > epoch && day <= mjd;
    mjd = epoch + (seconds - leaps) / 86400.0;
  }
  return mjd;
}

}  // namespace ravix_formats
