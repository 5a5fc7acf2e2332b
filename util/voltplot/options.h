// Command line of ravix_voltplot.
#ifndef RAVIX_VOLTPLOT_OPTIONS_H
#define RAVIX_VOLTPLOT_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>

struct VoltplotOptions {
  std::string input;
  std::string prefix = "voltplot";
  std::string device = "png";
  unsigned nchan = 1;     // shape of a headerless file; a header's shape replaces it
  unsigned nant = 1;
  bool shape_given = false;  // -c or -a: the file is headerless
  uint64_t first = 0;     // first time sample read
  uint64_t count = 0;     // time samples read; 0 for all up to the end
  double sample_rate_hz = 0.0;  // of a VDIF file whose headers carry none
  unsigned channel = 0;
  unsigned antenna = 0;
  unsigned nbin = 256;
  int chan_start = -1;  // histogram channel range; -1 for all channels
  unsigned chan_end = 0;
  unsigned npt = 0;     // transform length of the channelised spectrum; 0 for none
  unsigned width = 800;
  unsigned height = 600;
  int module_id = 0;
  bool plot_log = false;
  bool zap_dc = false;
  bool plain = false;
  bool values = false;  // also write the plotted values as text
};

enum class ParseResult { run, help, error };

// Fills options from argv; on error writes the reason and the usage line to
// standard error.
ParseResult parse_options(int argc, char **argv, VoltplotOptions &options);

void print_usage(FILE *out);

// Checks the channel, antenna and histogram range against the shape in
// options; on error writes the reason to standard error.
bool check_selection(const VoltplotOptions &options);

#endif
