// The command line of ravix_pipeline.
#ifndef RAVIX_PIPELINE_OPTIONS_H
#define RAVIX_PIPELINE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "antenna_layout.h"
#include "observation.h"

namespace pipeline {

// The synthetic pulsar as the command line sets it; a value left at its
// mark keeps the sky's default.
struct PulsarChoice {
  double period_us = 0.0;         // 0: default
  double dm = -1.0;               // negative: default
  double duty_cycle = 0.0;        // 0: default
  double pulsed_fraction = -1.0;  // negative: default

  Pulsar applied_to(Pulsar pulsar) const;
};

// The observation's metadata as the command line sets it: each value given
// replaces the input header's or the synthetic default.
struct MetadataChoice {
  std::optional<double> centre_mhz;      // --freq: centre of the band
  std::optional<double> channel_bw_mhz;  // --chan-bw: width of a channel, positive
  std::optional<bool> lower_sideband;    // --sideband lower|upper
  std::optional<double> tsamp_us;        // --tsamp
  std::optional<double> start_mjd;       // --mjd
  std::optional<std::string> source;     // --source
  std::optional<double> src_raj;         // --ra, as hhmmss.s
  std::optional<double> src_dej;         // --dec, as ddmmss.s
  std::string given;                     // the options given, for the report

  // `base` with the values given; the band keeps its centre unless --freq
  // moves it, and a channel width given without --tsamp samples the
  // channel at its width.
  ObservationMetadata applied_to(ObservationMetadata base, uint32_t nchan) const;
};

struct Options {
  ObservationSize size;
  std::string output_dir = "ravix-run";
  bool replace_foreign = false;  // write into a non-empty directory that no run marked
  std::string tools_dir;        // absolute; empty: next to the pipeline program
  uint32_t withhold_every = 0;  // 0: send every packet
  bool progress = true;
  std::string listen;       // -l [ADDR:]PORT: capture a live stream there
  std::string input;        // -i FILE: replay a packet recording
  std::string record;       // -R FILE: record the captured packets
  PulsarChoice pulsar;
  MetadataChoice metadata;
  std::string layout_path;              // --layout FILE
  std::optional<AntennaLayout> layout;  // read from it
  bool nblock_given = false;  // -b was given (a voltage file is otherwise read whole)
  // --rank-timeout: how long a rank of an MPI run waits at a stage for the
  // others (rank 0 writing the products counts against it).
  double rank_timeout_s = 120.0;
};

// Usage text, with the program name.
std::string usage(const char *program);

// Parses the command line. Returns nothing after printing the usage (-h)
// or an error; `exit_status` then holds the status to exit with.
std::optional<Options> parse_options(int argc, char **argv, int &exit_status);

}  // namespace pipeline

#endif
