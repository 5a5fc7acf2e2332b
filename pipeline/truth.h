// Comparisons of the stages' results with the injected sky.
#ifndef RAVIX_PIPELINE_TRUTH_H
#define RAVIX_PIPELINE_TRUTH_H

#include <cstdint>
#include <vector>

#include "beamformer_chain.h"
#include "calibration_chain.h"

namespace pipeline {

// Injected delays relative to their mean, as the calibration recovers them.
std::vector<double> relative_delays(const SkyModel &sky);
double largest_delay_error(const SkyModel &sky, const CalibrationResult &cal);

// Excision windows (channel, antenna, window) counted against the bursts.
struct ExcisionScore {
  uint64_t total = 0;         // windows examined
  uint64_t injected = 0;      // windows inside a burst
  uint64_t hits = 0;          // injected and excised
  uint64_t false_alarms = 0;  // excised outside every burst
};
ExcisionScore score_excision(const ObservationSize &size, const SkyModel &sky, const CalibrationResult &cal);

// Windows of one burst (on all antennas) that were excised.
uint64_t excised_in_burst(const ObservationSize &size, const Burst &burst, const CalibrationResult &cal);

uint32_t brightest_beam(const BeamformerResult &beams);

}  // namespace pipeline

#endif
