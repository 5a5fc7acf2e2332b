// Command line and input checks shared by the programs that combine several
// correlator product files of one kind (-a for AC files, -c for CC files).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ravix_tools {

struct ProductCommandLine {
  std::vector<std::string> inputs;  // in command-line order
  bool auto_correlation = false;
  bool verbose = false;
  std::vector<const char*> positional;
};

// Parses "a:c:hv" and applies the checks common to these programs, printing
// their messages: positional count, kinds mixed, no input at all. Returns the
// exit status when the program is to end here, nothing when it is to run.
std::optional<int> parse_product_command_line(int argc, char** argv, size_t positional_count,
                                       const char* count_error, const char* usage,
                                       ProductCommandLine& command_line);

// Takes the size of input `index`, which must be a regular file, and
// compares it with the reference size (the size of input 0, which `index` 0
// sets). Prints the error and returns false on failure.
bool check_input_size(const std::string& path, size_t index, long long& reference_size);

// Bytes of one element: a float for AC files, a pair of floats for CC files.
int element_bytes(bool auto_correlation);

// Rejects a reference size that is not a whole number of elements, which
// means the file is damaged or of the other kind.
bool check_whole_elements(long long size, bool auto_correlation);

}  // namespace ravix_tools
