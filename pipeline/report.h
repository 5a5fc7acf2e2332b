// The checks of a run against the injected truth, and the Markdown report.
#ifndef RAVIX_PIPELINE_REPORT_H
#define RAVIX_PIPELINE_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "beamformer_chain.h"
#include "calibration_chain.h"
#include "product_tools.h"
#include "pulsar_profiles.h"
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
  const ObservationMetadata &meta;
  const Instrument &instrument;
  const TransportStats &transport;
  const CalibrationResult &cal;
  const BeamformerResult &beams;
  const ProductCheck &products;
  const PulsarProfiles &pulsar;
  // Empty for the synthetic sky; otherwise what the real input was, and the
  // checks and tables of the injected sky do not apply.
  std::string real_input = {};
  uint32_t ranks = 1;  // processes that shared the channels
};

// Tolerances of the checks.
constexpr double kDelayTolerance = 0.1;        // samples
constexpr double kMinExcisedFraction = 0.9;    // of the injected windows
constexpr double kMaxFalseAlarmFraction = 0.01;  // of the clean windows
constexpr double kMinTiedOnOff = 2.0;
// The folded tied beam: a clear detection on source (about 40 to 60 for
// the default sizes) where enough channel samples are folded for one to
// be expected, at the expected phase within one and a half bins; none off
// source, where pure noise reaches about 4 in 64 bins and the array's
// sidelobes let through a tenth of the on-source figure at most.
constexpr double kMinPulsarSnr = 20.0;
constexpr double kMaxOffSourcePulsarSnr = 8.0;
constexpr double kPulsePhaseToleranceBins = 1.5;
constexpr uint64_t kMinFoldedSamples = uint64_t{1} << 18;
// The folded fan beams: the beam nearest the source must detect the pulsar
// at the tied beam's figure times the fraction of the source's power that
// it receives (its gain): the pulsed power falls with the gain while the
// noise does not grow, and where the source outshines the receiver noise
// the S/N falls more slowly still. Beams that receive under 0.5% of the
// source's power (far from it and from its grating lobes) must stay as
// quiet as the off-source tied beam.
constexpr double kMaxFarBeamGain = 0.005;

std::vector<Check> evaluate(const RunResults &r);
Check pulsar_check(const RunResults &r);
Check fan_pulsar_check(const RunResults &r);

// The folded profiles' section of the report.
void pulsar_section(std::ostream &out, const RunResults &r);

std::string render_report(const RunResults &r, const std::vector<Check> &checks, const RunRecord &record);

}  // namespace pipeline

#endif
