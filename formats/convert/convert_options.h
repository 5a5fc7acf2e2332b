// Command line of ravix_convert.
#pragma once

#include <cstdint>
#include <string>

struct ConvertOptions {
  std::string in;
  std::string out;
  uint32_t raw_nchan = 0;  // shape of a headerless input; 0: from the header
  uint32_t raw_nsig = 0;
  double sample_rate_hz = 0;  // VDIF without a rate in its headers
  uint32_t real_nchan = 0;    // complex channels made from each real one; 0: default
  uint32_t tint = 1;       // frames summed into one filterbank spectrum
  uint32_t fscr = 1;       // channels summed into one filterbank channel
  uint64_t offset = 0;     // first frame read
  uint64_t span = 0;       // frames read; 0: to the end
  bool info_only = false;  // print the metadata instead of converting
};

// Parses argv; on a usage error prints the reason and the usage and returns
// false with *status set to the exit status (0 for -h).
bool parse_convert_options(int argc, char** argv, ConvertOptions* options, int* status);
