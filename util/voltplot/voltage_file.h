// Reading the voltages of a recording: a DADA, GUPPI raw or VDIF file known
// by its header, or a headerless file of the shape the command line gives.
#ifndef RAVIX_VOLTPLOT_VOLTAGE_FILE_H
#define RAVIX_VOLTPLOT_VOLTAGE_FILE_H

#include "options.h"
#include "ravix_formats.h"

#include <cstdint>
#include <vector>

struct Voltages {
  std::vector<int8_t> tfs;        // TFS frames of complex 8-bit samples, real byte first
  uint64_t nsamp = 0;             // time samples in tfs
  ravix_recording_info_t info{};  // the file's metadata; kind RAVIX_FORMAT_RAW without a header
};

// Reads time samples options.first onwards (at most options.count of them,
// or all to the end when it is 0) and sets options.nchan and options.nant to
// the file's shape. On failure writes an "ERROR: " line to standard error
// and returns false.
bool read_voltages(VoltplotOptions &options, Voltages &voltages);

#endif
