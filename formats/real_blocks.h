// Real-sampled 8-bit recordings stored as one block (DADA with NDIM 1): the
// values are read by time and made into complex channels.
#pragma once

#include <memory>
#include <string>

#include "layout.h"
#include "vdif_source.h"

namespace ravix_formats {

// layout.info describes the real samples (channels, signals, frames of
// them); on return info describes the complex frames that come out.
std::unique_ptr<FrameSource> open_real_blocks(int fd, const Layout& layout, const ravix_open_options_t& options,
                                              ravix_recording_info_t* info, std::string* problem);

}  // namespace ravix_formats
