// The checks of a run against the injected truth, and the Markdown report.
#ifndef RAVIX_PIPELINE_REPORT_H
#define RAVIX_PIPELINE_REPORT_H

#include <string>
#include <vector>

#include "beamformer_chain.h"
#include "calibration_chain.h"
#include "product_tools.h"
#include "run_record.h"
#include "udp_transport.h"

namespace pipeline {

struct Check {
  std::string name;
  bool passed;
  std::string detail;
};

struct RunResults {
  const ObservationSize &size;
  const SkyModel &sky;
  const TransportStats &transport;
  const CalibrationResult &cal;
  const BeamformerResult &beams;
  const ProductCheck &products;
  // Empty for the synthetic sky; otherwise what the real input was, and the
  // checks and tables of the injected sky do not apply.
  std::string real_input = {};
};

// Tolerances of the checks.
constexpr double kDelayTolerance = 0.1;        // samples
constexpr double kMinExcisedFraction = 0.9;    // of the injected windows
constexpr double kMaxFalseAlarmFraction = 0.01;  // of the clean windows
constexpr double kMinTiedOnOff = 2.0;

std::vector<Check> evaluate(const RunResults &r);

std::string render_report(const RunResults &r, const std::vector<Check> &checks, const RunRecord &record);

}  // namespace pipeline

#endif
