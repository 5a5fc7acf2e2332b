// The antenna layout file: where the antennas stand on the array's line and
// where the tied beam points. A text file, one statement a line, anything
// after '#' a comment:
//
//   # 4 antennas, 12.5 m apart
//   pointing 0.25        direction cosine of the tied beam along the line, -1 to 1
//   antenna 0            position of antenna 0 along the line, metres
//   antenna 12.5         antenna 1
//   antenna 25
//   antenna 37.5
//
// The antennas are numbered in the order of their lines; one pointing line,
// at least two antennas, no two at the same position.
#ifndef RAVIX_PIPELINE_ANTENNA_LAYOUT_H
#define RAVIX_PIPELINE_ANTENNA_LAYOUT_H

#include <string>
#include <vector>

namespace pipeline {

struct AntennaLayout {
  std::vector<double> positions_m;  // per antenna
  double pointing = 0.0;            // direction cosine
};

// Parses a layout's text; `name` is the file's name for the messages.
// Throws std::runtime_error "NAME:LINE: reason" (or "NAME: reason" for what
// concerns the whole file).
AntennaLayout parse_antenna_layout(const std::string &text, const std::string &name);

// Reads and parses a layout file; throws as parse_antenna_layout, or
// naming the file when it cannot be read.
AntennaLayout read_antenna_layout(const std::string &path);

}  // namespace pipeline

#endif
