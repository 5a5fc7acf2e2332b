// Synthesis of the observation's voltages from the sky model.
#ifndef RAVIX_PIPELINE_SYNTHESIS_H
#define RAVIX_PIPELINE_SYNTHESIS_H

#include <cstdint>
#include <vector>

#include "instrument.h"
#include "launch_groups.h"
#include "observation.h"

namespace pipeline {

// The synthetic observation of a seed (same seed, same observation): the
// array that observes it, a line of antennas about half a wavelength apart
// at channel 0 pointing at its source, and the sky it injects.
struct SyntheticObservation {
  Instrument instrument;
  SkyModel sky;
};
SyntheticObservation make_synthetic(const ObservationSize &size, const ObservationMetadata &meta);

// Complex 8-bit voltages of the whole observation in TFS order (real part
// first), block after block: Gaussian receiver noise per antenna, the source
// (a dispersed pulsar) delayed, scaled and phased per antenna as the
// instrument's geometry puts it, and the interference bursts, rounded to
// the nearest code and clipped to -127..127.
// The voltages (TFS) of `channels` of the observation `size` describes,
// each channel exactly as in a synthesis of all of them.
std::vector<int8_t> synthesise(const ObservationSize &size, const ObservationMetadata &meta,
                               const Instrument &instrument, const SkyModel &sky, Group channels);

}  // namespace pipeline

#endif
