#include "lag_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fft_plan.h"

namespace pipeline {

namespace {

constexpr uint32_t kFine = Processing::kFineChannels;
constexpr uint32_t kPadded = kFine * Processing::kLagOversample;

// Least-squares antenna delays (mean zero) from the delays of all pairs:
// with every pair measured, each antenna's delay is the mean of its
// differences to all antennas.
std::vector<double> solve_antenna_delays(uint32_t nant, const CalibrationResult &result) {
  std::vector<double> sum(nant, 0.0);
  for (size_t k = 0; k < result.baselines.size(); ++k) {
    const ravix_baseline_t bl = result.baselines[k];
    sum[bl.ant_b] += result.baseline_delays[k];
    sum[bl.ant_a] -= result.baseline_delays[k];
  }
  for (double &s : sum) s /= nant;
  return sum;
}

}  // namespace

double finite_median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
  if (values.size() % 2 == 1) return values[mid];
  const double upper = values[mid];
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(mid)));
}

void search_delays(const ObservationSize &size, const gpu::DeviceArray<float2> &cross_spectra,
                   const gpu::Stream &stream, CalibrationResult &result) {
  const auto nbaseline = static_cast<uint32_t>(result.baselines.size());
  const uint32_t nrow = size.nchan * nbaseline;
  // Lag rows: the inverse FFT of each spectrum zero-padded in its middle
  // (between the positive and negative frequencies), so that the lags are
  // interpolated to 1/kLagOversample of a sample.
  gpu::DeviceArray<float2> d_rows(uint64_t{nrow} * kPadded);
  gpu::DeviceArray<float> d_delays(nrow);
  gpu::DeviceArray<float> d_snrs(nrow);
  ravix_zero_pad_spectra(cross_spectra.get(), d_rows.get(), nrow, kFine, kPadded, stream.get());
  const FftPlan lags(kPadded, nrow, stream.get());
  lags.inverse(d_rows.get());
  ravix_static_delay(d_rows.get(), d_delays.get(), d_snrs.get(), nrow, kPadded, stream.get());
  stream.finish("delay search");
  result.row_delays = d_delays.download();
  result.row_snrs = d_snrs.download();
  for (float &d : result.row_delays) d /= static_cast<float>(Processing::kLagOversample);
}

void solve_delays(const ObservationSize &size, CalibrationResult &result) {
  const auto nbaseline = static_cast<uint32_t>(result.baselines.size());
  result.baseline_delays.clear();
  result.baseline_snrs.clear();
  for (size_t k = 0; k < result.baselines.size(); ++k) {
    std::vector<double> delays, snrs;
    for (uint32_t f = 0; f < size.nchan; ++f) {
      delays.push_back(result.row_delays[uint64_t{f} * nbaseline + k]);
      snrs.push_back(result.row_snrs[uint64_t{f} * nbaseline + k]);
    }
    result.baseline_delays.push_back(finite_median(delays));
    result.baseline_snrs.push_back(finite_median(snrs));
  }
  result.antenna_delays = solve_antenna_delays(size.nant, result);
}

}  // namespace pipeline
