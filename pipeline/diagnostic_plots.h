// The voltage diagnostic plots, drawn with the ravix_util plots into PNGs.
#ifndef RAVIX_PIPELINE_DIAGNOSTIC_PLOTS_H
#define RAVIX_PIPELINE_DIAGNOSTIC_PLOTS_H

#include <cstdint>
#include <vector>

#include "beamformer_chain.h"
#include "calibration_chain.h"
#include "pulsar_profiles.h"
#include "run_record.h"

namespace pipeline {

// Antenna `ant`'s voltages of TFS voltages: TF, complex 8-bit.
std::vector<int8_t> antenna_voltages(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t ant);

// Power of antenna 0 per excision window and channel, in TF order (channel
// fastest), from its voltages (antenna_voltages).
std::vector<float> antenna_waterfall(const ObservationSize &size, const std::vector<int8_t> &antenna0);

// That waterfall after excision: the windows that the excision zeroed on
// antenna 0 have no power left.
std::vector<float> excised_waterfall(const ObservationSize &size, const std::vector<float> &waterfall,
                                     const CalibrationResult &cal);

struct PlotInputs {
  const std::vector<int8_t> &antenna0;  // antenna 0's voltages as captured (antenna_voltages)
  const CalibrationResult &cal;
  const BeamformerResult &beams;
  uint32_t channel;  // the channel shown by the time-series plots
};

void draw_diagnostic_plots(const ObservationSize &size, const PlotInputs &in, RunRecord &record);

// The folded profiles of the tied beams on and off the source, each in
// units of its own robust deviation above its median, in one plot; and in
// a plot of its own the fan beam's whose folded S/N is highest.
void draw_pulse_profiles(const PulsarProfiles &profiles, RunRecord &record);

}  // namespace pipeline

#endif
