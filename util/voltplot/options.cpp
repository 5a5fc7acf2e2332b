/*
 * Turns the command line into a VoltplotOptions record and reports what is wrong with it on
 * standard error. parse_options reads the letters with getopt, and small parsers convert the
 * values strictly, refusing trailing characters and numbers out of range. check_ranges then tests
 * the settings that depend on each other. check_selection is shared with the caller, which needs
 * it again when the shape comes from a file header.
 */
#include "options.h"

#include "plotdev.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char *const usage_line = "Usage: ravix_voltplot [options] file\n";

// Letters and limits here mirror the switch in parse_options, and the device names also appear in
// a message in main.cpp, so they have to be changed together.
const char *const help_text =
    "Draws diagnostic plots of the complex voltages of a recording: a DADA,\n"
    "GUPPI raw or VDIF file (known by its header, which gives the shape and\n"
    "the frequencies and times of the axes), or a headerless file of 8-bit\n"
    "complex samples in TFS order (time slowest, then channel, then antenna;\n"
    "real byte first) whose shape -c and -a give.\n"
    "\n"
    "  -c nchan      channels per time sample of a headerless file (default 1)\n"
    "  -a nant       antennas per time sample of a headerless file (default 1)\n"
    "  -C channel    channel of the time series and the channelised spectrum (default 0)\n"
    "  -A antenna    antenna (signal) of every plot (default 0)\n"
    "  -S first      first time sample to read (default 0)\n"
    "  -N count      time samples to read, at most (default all to the end)\n"
    "  -R rate       sample rate in Hz of a VDIF file whose headers give none\n"
    "  -b nbin       histogram bins, 1 to 256 (default 256)\n"
    "  -r first:last channels counted by the histogram (default all)\n"
    "  -f npt        also channelise with an FFT of npt points and plot the spectrum\n"
    "  -d device     PGPLOT device: png, svg, eps, pdf, vpdf, ps, vps or null (default png)\n"
    "  -o prefix     prefix of the output files (default voltplot)\n"
    "  -s WxH        image size in pixels (default 800x600)\n"
    "  -m module     module number shown in the titles (default 0)\n"
    "  -l            logarithmic bandpass and waterfalls\n"
    "  -z            leave out channel 0 (DC) in the bandpass and waterfalls\n"
    "  -p            plain plots: no labels or titles\n"
    "  -t            also write the values of the time series, histogram, bandpass\n"
    "                and spectrum as text, prefix_NAME.txt\n"
    "  -h            show this help\n"
    "\n"
    "Writes prefix_timeseries, prefix_histogram, prefix_bandpass, prefix_waterfall\n"
    "and prefix_waterfall_vertical (and prefix_spectrum with -f), each ending in\n"
    "the device's file type (.png, .svg, .eps, .pdf or .ps).\n";

// The sign is refused up front because strtoul accepts "-1" and wraps it to a huge number. errno
// is cleared first, since overflow shows only there, and the test of *end refuses text such as
// "12x". value is written only on success.
bool parse_unsigned(const char *text, unsigned long max, unsigned &value) {
  if (*text == '\0' || *text == '-' || *text == '+') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long v = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = static_cast<unsigned>(v);
  return true;
}

// Works like parse_unsigned, but the range of unsigned long long is the only upper limit, as
// sample positions may exceed 32 bits.
bool parse_count(const char *text, uint64_t &value) {
  if (*text == '\0' || *text == '-' || *text == '+') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

// Accepts forms such as "1e6". The test !(v > 0.0) refuses NaN along with zero and negative rates,
// and isfinite refuses infinity.
bool parse_rate(const char *text, double &value) {
  char *end = nullptr;
  errno = 0;
  const double v = strtod(text, &end);
  if (*text == '\0' || errno != 0 || *end != '\0' || !(v > 0.0) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The INT_MAX limit lets the result be cast to int later, as FFTW and PGPLOT calls need. A zero is
// stored before it is refused, which does no harm because parsing then ends.
bool parse_positive(const char *text, unsigned &value) {
  return parse_unsigned(text, INT_MAX, value) && value > 0;
}

// A minus sign is allowed here. The explicit bounds matter where long is wider than int and strtol
// reports no overflow.
bool parse_int(const char *text, int &value) {
  char *end = nullptr;
  errno = 0;
  const long v = strtol(text, &end, 10);
  if (*text == '\0' || errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Splits "A<sep>B" into two unsigned numbers.
bool parse_pair(const char *text, char sep, unsigned &first, unsigned &second) {
  // The split is at the first separator, so "10:20" gives 10 and 20, while "1:2:3" fails because
  // "2:3" is not a number. An empty half fails as well.
  const char *mark = strchr(text, sep);
  if (mark == nullptr) return false;
  const std::string head(text, mark);
  return parse_unsigned(head.c_str(), INT_MAX, first) && parse_unsigned(mark + 1, INT_MAX, second);
}

bool parse_channel_range(const char *text, VoltplotOptions &o) {
  unsigned first, last;
  // first and last are compared only once parse_pair has set both. Equal ends are allowed and
  // select a single channel.
  if (!parse_pair(text, ':', first, last) || first > last) return false;
  o.chan_start = static_cast<int>(first);
  o.chan_end = last;
  return true;
}

// Writes straight into the options, even if the size is then refused; "1x600" fails on its width.
bool parse_size(const char *text, VoltplotOptions &o) {
  return parse_pair(text, 'x', o.width, o.height) && o.width >= 2 && o.height >= 2;
}

// Always returns the error result, so that a caller can report and leave in one statement.
ParseResult usage_error(const std::string &message) {
  fprintf(stderr, "ERROR: %s\n", message.c_str());
  fputs(usage_line, stderr);
  return ParseResult::error;
}

std::string option_name(int letter) { return std::string("-") + static_cast<char>(letter); }

}  // namespace

// Indices count from 0, so with 4 channels the highest valid one is 3. It stops at the first
// problem and prints one line.
bool check_selection(const VoltplotOptions &o) {
  if (o.channel >= o.nchan) {
    fprintf(stderr, "ERROR: channel %u is not below the %u channels\n", o.channel, o.nchan);
    return false;
  }
  if (o.antenna >= o.nant) {
    fprintf(stderr, "ERROR: antenna %u is not below the %u antennas\n", o.antenna, o.nant);
    return false;
  }
  // A negative chan_start stands for all channels, and chan_end is then not tested. The order
  // first <= last was settled in parse_channel_range, so testing the end covers both.
  if (o.chan_start >= 0 && o.chan_end >= o.nchan) {
    fprintf(stderr, "ERROR: histogram channel %u is not below the %u channels\n", o.chan_end, o.nchan);
    return false;
  }
  return true;
}

namespace {

// The selection is checked here for a headerless file, and against the
// header's shape once a recording is open.
ParseResult check_ranges(const VoltplotOptions &o) {
  if (o.shape_given && !check_selection(o)) return ParseResult::error;
  // size_problem returns an empty string when the size is acceptable, otherwise the text to print.
  const std::string size = plotdev::size_problem(o.width, o.height);
  if (!size.empty()) {
    fprintf(stderr, "ERROR: %s\n", size.c_str());
    return ParseResult::error;
  }
  return ParseResult::run;
}

}  // namespace

void print_usage(FILE *out) {
  fputs(usage_line, out);
  fputs(help_text, out);
}

ParseResult parse_options(int argc, char **argv, VoltplotOptions &o) {
  // getopt's own messages are turned off, since the errors are worded here.
  opterr = 0;
  optind = 1;
  int opt;
  // The leading colon makes getopt return ':' for a missing value instead of '?', which allows
  // separate messages. A letter followed by a colon takes a value.
  while ((opt = getopt(argc, argv, ":c:a:C:A:S:N:R:b:r:f:d:o:s:m:lzpth")) != -1) {
    const char *arg = optarg;
    bool ok = true;
    switch (opt) {
      // Either -c or -a marks the shape as given; the one left out keeps its default.
      case 'c': ok = parse_positive(arg, o.nchan); o.shape_given = true; break;
      case 'a': ok = parse_positive(arg, o.nant); o.shape_given = true; break;
      case 'C': ok = parse_unsigned(arg, INT_MAX, o.channel); break;
      case 'A': ok = parse_unsigned(arg, INT_MAX, o.antenna); break;
      case 'S': ok = parse_count(arg, o.first); break;
      case 'N': ok = parse_count(arg, o.count) && o.count > 0; break;
      case 'R': ok = parse_rate(arg, o.sample_rate_hz); break;
      case 'b': ok = parse_positive(arg, o.nbin) && o.nbin <= 256; break;
      case 'r': ok = parse_channel_range(arg, o); break;
      case 'f': ok = parse_positive(arg, o.npt); break;
      case 'd': o.device = arg; break;
      case 'o': ok = *arg != '\0'; o.prefix = arg; break;
      case 's': ok = parse_size(arg, o); break;
      case 'm': ok = parse_int(arg, o.module_id); break;
      case 'l': o.plot_log = true; break;
      case 'z': o.zap_dc = true; break;
      case 'p': o.plain = true; break;
      case 't': o.values = true; break;
      // Help returns at once, so later options and the file name are not examined.
      case 'h': return ParseResult::help;
      case ':': return usage_error("option " + option_name(optopt) + " needs a value");
      default: return usage_error("unknown option " + option_name(optopt));
    }
    // ok can be false only for an option that takes a value, so arg is never null here.
    if (!ok) return usage_error("bad value '" + std::string(arg) + "' for option " + option_name(opt));
  }
  // getopt leaves optind at the first operand, so the difference is the number of file names.
  if (argc - optind != 1) return usage_error("expected exactly one input file");
  o.input = argv[optind];
  // The ranges are checked after the loop, so -C may come before the -c it depends on.
  return check_ranges(o);
}
