// VDIF frame headers: 32 bytes (16 in legacy frames) of little-endian
// 32-bit words before each frame's payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "header_fields.h"

namespace ravix_formats {

struct VdifHeader {
  bool invalid = false;
  bool legacy = false;
  uint32_t seconds = 0;       // from the reference epoch
  uint32_t ref_epoch = 0;     // half-years since 2000
  uint32_t frame_nr = 0;      // within the second
  uint32_t nchan = 1;
  uint64_t frame_bytes = 0;   // header and payload
  bool complex_data = false;
  uint32_t bits = 0;          // per real or imaginary value
  uint32_t thread = 0;
  uint32_t edv = 0;           // extended data version
  double sample_rate_hz = 0;  // from EDV 1 and 3 headers; 0 when absent
  uint64_t header_bytes() const { return legacy ? 16 : 32; }
  // Time samples in the payload.
  uint64_t samples() const { return (frame_bytes - header_bytes()) * 8 / (uint64_t(nchan) * bits * (complex_data ? 2 : 1)); }
};

// Reads and checks one header from `size` bytes (at least 32, or 16 for a
// legacy frame). On failure fills error with the field at fault.
std::optional<VdifHeader> parse_vdif_header(const uint8_t* bytes, size_t size, FieldError* error);

// MJD (UTC) of a time given as seconds from a VDIF reference epoch.
double vdif_mjd(uint32_t ref_epoch, double seconds);

}  // namespace ravix_formats
