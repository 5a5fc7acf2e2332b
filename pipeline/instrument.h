// The instrument as the beamformer sees it: where the antennas stand on the
// array's line, where the tied beam points, and the channels' frequencies.
// It comes from an antenna layout file or, for the synthetic sky, from the
// array that observes it; never from the injected truth.
#ifndef RAVIX_PIPELINE_INSTRUMENT_H
#define RAVIX_PIPELINE_INSTRUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "antenna_layout.h"
#include "launch_groups.h"
#include "observation.h"

namespace pipeline {

struct Instrument {
  std::vector<double> positions;         // per antenna, wavelengths at channel 0's centre
  std::vector<double> frequency_ratios;  // per channel, its centre frequency over channel 0's
  double pointing = 0.0;                 // direction cosine of the tied beam
  std::string origin;                    // where the geometry came from, for the report

  // Geometric phase (radians) of a wave from `direction` at an antenna in
  // a channel.
  double phase(uint32_t ant, uint32_t chan, double direction) const;

  // Power that a source in direction `source` gives a beam pointed at
  // `beam`, summed over channels, for antennas of unit gain: the square of
  // the antenna count in each channel where the two directions meet.
  double response(double beam, double source) const;

  // The same instrument seen through channels first ... first + count - 1
  // only, numbered from 0.
  Instrument channels(Group group) const;
};

// Each channel's centre frequency over channel 0's.
std::vector<double> frequency_ratios(const ObservationMetadata &meta, uint32_t nchan);

// The instrument of a layout file, for the channels of `meta`. Throws when
// the layout's antenna count is not the observation's or a channel's
// frequency is not positive.
Instrument instrument_from_layout(const AntennaLayout &layout, const std::string &path, const ObservationMetadata &meta,
                                  const ObservationSize &size);

}  // namespace pipeline

#endif
