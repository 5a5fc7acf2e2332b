// VDIF recordings: the index of frames by time and thread, decoding of the
// payload codes, and real samples turned into complex channels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ravix_formats.h"

namespace ravix_formats {

// Frames that are computed rather than copied: decoded VDIF, or real
// samples made into channels.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Reads frames [first, first + k) of the recording as described by its
  // info into TFS; false with a message on a read failure.
  virtual bool read(uint64_t first, uint64_t k, int8_t* out, std::string* problem) = 0;
};

// Indexes the VDIF file open as fd; fills info. Null with a message when a
// header is refused.
std::unique_ptr<FrameSource> open_vdif(int fd, uint64_t file_bytes, const ravix_open_options_t& options,
                                      ravix_recording_info_t* info, std::string* problem);

// Whether the first bytes of a file parse as a VDIF frame header.
bool looks_like_vdif(const uint8_t* bytes, size_t size);

// The TFS value that a code of `bits` bits becomes (complex data), and the
// level that baseband gives the same code (used for real data).
int8_t vdif_code_value(uint32_t bits, uint32_t code);
float vdif_code_level(uint32_t bits, uint32_t code);

}  // namespace ravix_formats
