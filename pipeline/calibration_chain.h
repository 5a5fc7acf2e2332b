// The calibration chain: voltages of each channel to complex floats,
// spectral-kurtosis excision, cross-power spectra and bandpasses of every
// block, lag rows and the static delay search.
#ifndef RAVIX_PIPELINE_CALIBRATION_CHAIN_H
#define RAVIX_PIPELINE_CALIBRATION_CHAIN_H

#include <cstdint>
#include <vector>

#include "observation.h"
#include "ravix_calib_cuda.h"

namespace pipeline {

// Correlator products in the layout of the AC and CC product files: one row
// per antenna (AC) or baseline (CC) of nchan x kFineChannels channels,
// coarse channel slowest, fine channels in ascending frequency.
struct Products {
  std::vector<float> ac;  // nant rows of powers
  std::vector<float> cc;  // nbaseline rows of (real, imaginary)
};

struct CalibrationResult {
  std::vector<ravix_baseline_t> baselines;  // (a, b), a < b, a slowest
  std::vector<Products> blocks;             // one integration per block
  Products total;                           // the sum of the blocks, in block order
  // Delay search, one row per channel and baseline (row f * nbaseline + k).
  std::vector<float> row_delays;  // samples
  std::vector<float> row_snrs;
  // Per baseline: median over channels; delay of antenna b relative to a.
  std::vector<double> baseline_delays;
  std::vector<double> baseline_snrs;
  // Per antenna, relative to the mean of all antennas (least squares).
  std::vector<double> antenna_delays;
  // Excision: one flag per (channel, antenna, window), window fastest; 1
  // where the excision decided to zero the window (as it recorded on the
  // device), which the tables, the plots and the report all read.
  std::vector<uint8_t> excised;
  uint64_t windows_per_signal = 0;
};

// Per-antenna scales that bring each antenna's measured power (from the AC
// products) to kTargetRms per part.
std::vector<float> rephase_scales(const ObservationSize &size, const CalibrationResult &cal);

// Everything the chain finds per channel: the products, the excision
// flags and the delays of each channel's lag rows; the delay solution,
// which takes every channel's rows, is left to solve_delays (lag_search.h).
CalibrationResult measure_calibration(const ObservationSize &size, const std::vector<int8_t> &tfs,
                                      bool show_progress);

// The whole chain on the channels of `tfs`, the delay solution included.
CalibrationResult run_calibration(const ObservationSize &size, const std::vector<int8_t> &tfs,
                                  bool show_progress);

}  // namespace pipeline

#endif
