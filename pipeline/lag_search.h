// From integrated cross-power spectra to delays: lag rows by inverse FFT,
// the static delay search on the GPU, and the antenna delays they imply.
#ifndef RAVIX_PIPELINE_LAG_SEARCH_H
#define RAVIX_PIPELINE_LAG_SEARCH_H

#include <vector>

#include "calibration_chain.h"
#include "device_array.h"

namespace pipeline {

// Fills the rows' delays and S/Ns of `result` from the integrated
// cross-power spectra on the device: one row of kFineChannels values per
// channel and baseline (row f * nbaseline + k), in FFT order.
void search_delays(const ObservationSize &size, const gpu::DeviceArray<float2> &cross_spectra,
                   const gpu::Stream &stream, CalibrationResult &result);

// The delay solution from the rows of every channel: each baseline's
// median over channels, and the antenna delays they imply.
void solve_delays(const ObservationSize &size, CalibrationResult &result);

// Median of the finite values; NaN when there are none.
double finite_median(std::vector<double> values);

}  // namespace pipeline

#endif
