/*
 * Turns the command line into a ConvertOptions, checking the form and range of values without
 * opening a file. parse_convert_options walks the options with getopt, passes whole numbers
 * through parse_number, and last checks what depends on the full line: how many file names remain
 * and whether -c and -s came together. Failures go through usage_error, whose false becomes the
 * parser's own result. Options not given keep the defaults of ConvertOptions.
 */
#include "convert_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: ravix_convert [options] IN OUT\n"
    "       ravix_convert -i [options] IN\n"
    "Reads a DADA, GUPPI or VDIF recording (or a headerless one with -c and -s) and\n"
    "writes the format that OUT's extension names:\n"
    "  .raw  headerless TFS complex 8-bit samples, real byte first, as read\n"
    "  .dada complex 8-bit voltages with the recording's metadata\n"
    "  .fil  SIGPROC filterbank of 32-bit power summed over the signals\n"
    "options:\n"
    "  -c N   channels of a headerless input\n"
    "  -s N   signals (polarisations x antennas) of a headerless input\n"
    "  -r HZ  sample rate of a VDIF recording whose headers lack it\n"
    "  -N N   complex channels made from each real-sampled channel (default 32)\n"
    "  -o N   start at frame N\n"
    "  -n N   read N frames (default: to the end)\n"
    "  -t N   .fil: sum N frames into each spectrum (default 1)\n"
    "  -F N   .fil: sum N adjacent channels into each channel (default 1)\n"
    "  -i     print the recording's metadata and exit\n"
    "  -h     this help\n";

// Whole number in [lo, hi], or false.
bool parse_number(const char* text, uint64_t lo, uint64_t hi, uint64_t* value) {
  // strtoull would skip blanks and accept a sign, turning "-1" into 18446744073709551615; asking
  // for a leading digit refuses both, and the empty string too.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // Overflow shows only in errno, since the value then returned is also a valid maximum, and
  // strtoull does not clear an old errno.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *value = v;
  return true;
}

bool usage_error(const char* reason, int* status) {
  std::fprintf(stderr, "ERROR: %s\n%s", reason, kUsage);
  *status = 1;
  return false;
}

}  // namespace

bool parse_convert_options(int argc, char** argv, ConvertOptions* o, int* status) {
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "c:s:r:N:o:n:t:F:ih")) != -1) {
    uint64_t v = 0;
    // Counts go into 32-bit fields and must be at least 1, so the casts below lose nothing; -o and
    // -n take the full 64 bits and may be 0.
    const bool is_count = c == 'c' || c == 's' || c == 't' || c == 'F' || c == 'N';
    if (c == 'i') {
      o->info_only = true;
      continue;
    }
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      *status = 0;
      return false;
    }
    if (c == '?') return usage_error("unknown option or missing value", status);
    if (c == 'r') {
      char* end = nullptr;
      o->sample_rate_hz = std::strtod(optarg, &end);
      // Written as !(x > 0) so that NaN fails as well; an empty value parses as 0 and fails here
      // too.
      if (*end != '\0' || !(o->sample_rate_hz > 0) || !std::isfinite(o->sample_rate_hz))
        return usage_error("-r needs a positive sample rate in Hz", status);
      continue;
    }
    if (!parse_number(optarg, is_count ? 1 : 0, is_count ? UINT32_MAX : UINT64_MAX, &v)) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "-%c needs a whole number%s, not '%.40s'", c, is_count ? " from 1" : "",
                    optarg);
      return usage_error(reason, status);
    }
    switch (c) {
      case 'c': o->raw_nchan = uint32_t(v); break;
      case 's': o->raw_nsig = uint32_t(v); break;
      case 'o': o->offset = v; break;
      case 'n': o->span = v; break;
      case 't': o->tint = uint32_t(v); break;
      case 'N': o->real_nchan = uint32_t(v); break;
      // Only -F is left for this branch.
      default: o->fscr = uint32_t(v); break;
    }
  }
  const int wanted = o->info_only ? 1 : 2;
  if (argc - optind != wanted) return usage_error(o->info_only ? "-i takes one file" : "need IN and OUT", status);
  // A given count is at least 1, so 0 means the option was absent.
  if ((o->raw_nchan == 0) != (o->raw_nsig == 0)) return usage_error("-c and -s go together", status);
  o->in = argv[optind];
  if (!o->info_only) o->out = argv[optind + 1];
  return true;
}
