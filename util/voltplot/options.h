// Command line of ravix_voltplot.
#ifndef RAVIX_VOLTPLOT_OPTIONS_H
#define RAVIX_VOLTPLOT_OPTIONS_H

#include <cstdio>
#include <string>

struct VoltplotOptions {
  std::string input;
  std::string prefix = "voltplot";
  std::string device = "png";
  unsigned nchan = 1;
  unsigned nant = 1;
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
};

enum class ParseResult { run, help, error };

// Fills options from argv; on error writes the reason and the usage line to
// standard error.
ParseResult parse_options(int argc, char **argv, VoltplotOptions &options);

void print_usage(FILE *out);

#endif
