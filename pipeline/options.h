// The command line of ravix_pipeline.
#ifndef RAVIX_PIPELINE_OPTIONS_H
#define RAVIX_PIPELINE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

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
  bool nblock_given = false;  // -b was given (a voltage file is otherwise read whole)
};

// Usage text, with the program name.
std::string usage(const char *program);

// Parses the command line. Returns nothing after printing the usage (-h)
// or an error; `exit_status` then holds the status to exit with.
std::optional<Options> parse_options(int argc, char **argv, int &exit_status);

}  // namespace pipeline

#endif
