// Monitor files for graftel: the observation's bandpass and the tied-array
// beam's power series, each plotted by graftel into PNGs beside them.
#ifndef RAVIX_PIPELINE_MONITOR_FILES_H
#define RAVIX_PIPELINE_MONITOR_FILES_H

#include <string>

#include "beamformer_chain.h"
#include "calibration_chain.h"
#include "run_record.h"

namespace pipeline {

void write_monitor_plots(const ObservationSize &size, const CalibrationResult &cal, const BeamformerResult &beams,
                         RunRecord &record, const std::string &tools_dir);

}  // namespace pipeline

#endif
