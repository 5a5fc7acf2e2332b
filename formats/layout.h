// How the bytes of a recording map to TFS frames, as read from its header.
// The parsers take the header's bytes from memory, so that they can be
// tested and fuzzed without files; every value in those bytes is untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "header_fields.h"
#include "ravix_formats.h"

namespace ravix_formats {

// Order of the values of one block of data in the file, slowest first.
enum class BlockOrder {
  TFS,  // time, channel, signal: the frames as they are wanted
  TSF,  // time, signal, channel: DADA's (polarisation, channel) samples
  FTS,  // channel, time, signal: GUPPI's channel-major blocks
};

// For real samples (info.real_input) info counts the real values: frames of
// nchan x nsig bytes.
struct Layout {
  ravix_recording_info_t info{};
  uint64_t header_bytes = 0;  // bytes from the start of the header to its data
  uint64_t data_bytes = 0;    // bytes of data that belong to this header
  uint64_t block_frames = 0;  // frames in data_bytes, counting overlap
  uint64_t overlap = 0;       // frames at the end of a block repeated by the next one
  BlockOrder order = BlockOrder::TFS;
};

using ParseResult = std::variant<Layout, FieldError>;

// Limits beyond which a header is refused as absurd rather than read.
constexpr uint64_t kMaxChannels = 1u << 20;
constexpr uint64_t kMaxSignals = 1u << 12;
constexpr uint64_t kMaxFrameBytes = 1u << 26;
constexpr uint64_t kMaxHeaderBytes = 1u << 26;

// DADA: the first `size` bytes of the file (at least the whole header, or
// the whole file when it is shorter); file_bytes is the file's length.
ParseResult parse_dada_header(const char* bytes, size_t size, uint64_t file_bytes);

// GUPPI: the bytes from a block's first card on (at least up to its END
// card); remaining_bytes is the length of the file from that card on.
ParseResult parse_guppi_header(const char* bytes, size_t size, uint64_t remaining_bytes);

// Whether the first bytes of a file look like a DADA or GUPPI header.
bool looks_like_dada(const char* bytes, size_t size);
bool looks_like_guppi(const char* bytes, size_t size);

// Frame size in bytes of complex 8-bit TFS data: nchan x nsig x 2.
uint64_t frame_bytes(const ravix_recording_info_t& info);

}  // namespace ravix_formats
