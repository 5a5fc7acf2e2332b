// From integrated cross-power spectra to delays: lag rows by inverse FFT,
// the static delay search on the GPU, and the antenna delays they imply.
#ifndef RAVIX_PIPELINE_LAG_SEARCH_H
#define RAVIX_PIPELINE_LAG_SEARCH_H

#include <vector>

#include "calibration_chain.h"
#include "device_buffer.h"

namespace pipeline {

// Fills the delay fields of `result` from `result.total.cc`.
void search_delays(const ObservationSize &size, CalibrationResult &result, const Stream &stream);

// Median of the finite values; NaN when there are none.
double finite_median(std::vector<double> values);

}  // namespace pipeline

#endif
