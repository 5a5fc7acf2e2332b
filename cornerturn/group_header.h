// The text header of a beam-group file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravix_cornerturn {

struct GroupDescription {
  int64_t group = 0, groups = 0;
  int64_t first_beam = 0, beams = 0, total_beams = 0;
  int64_t channels = 0, samples = 0;
};

// Exactly kHeaderBytes bytes, NUL-padded: "KEY value" lines saying what the
// file holds, then the lines of the channel files' headers (one text each,
// in channel order). A line found in every channel header is carried once as
// "INPUT line"; any other as "INPUT_CHAN<c> line" for the channels holding
// it. Lines that do not fit are counted in a last line "INPUT_LINES_OMITTED n".
std::string group_header(const GroupDescription& d, const std::vector<std::string>& channel_headers);

// The text of a header block: up to its first NUL byte.
std::string header_text(const char* block, int64_t size);

}  // namespace ravix_cornerturn
