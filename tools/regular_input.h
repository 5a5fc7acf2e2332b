// The size of an input file, which the product tools need before they read
// it: they size their buffers and check the row layout from it.
#pragma once

#include <string>

namespace ravix_tools {

// Stats `path` and gives its size. A pipe, FIFO or device has no size to
// know in advance (stat reports 0), so it is refused rather than taken as
// empty. Prints the error and returns false on failure.
bool regular_input_size(const std::string& path, long long& size);

}  // namespace ravix_tools
