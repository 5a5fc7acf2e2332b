#include "lag_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fft_rows.h"

namespace pipeline {

namespace {

constexpr uint32_t kFine = Processing::kFineChannels;
constexpr uint32_t kPadded = kFine * Processing::kLagOversample;

// Lag rows, one per baseline and channel (row k * nchan + f): the inverse
// FFT of the cross-power spectrum zero-padded in its middle (between the
// positive and negative frequencies), so that the lags are interpolated
// to 1/kLagOversample of a sample.
std::vector<float2> lag_rows(const ObservationSize &size, const CalibrationResult &result) {
  const auto nbaseline = static_cast<uint32_t>(result.baselines.size());
  const uint64_t nrow = uint64_t{nbaseline} * size.nchan;
  const uint64_t file_row = uint64_t{size.nchan} * kFine;
  std::vector<float2> rows(nrow * kPadded, float2{0.0f, 0.0f});
  for (uint32_t k = 0; k < nbaseline; ++k) {
    for (uint32_t f = 0; f < size.nchan; ++f) {
      float2 *row = &rows[(uint64_t{k} * size.nchan + f) * kPadded];
      for (uint32_t c = 0; c < kFine; ++c) {
        const uint64_t at = 2 * (k * file_row + uint64_t{f} * kFine + (c + kFine / 2) % kFine);
        const uint32_t to = c < kFine / 2 ? c : c + kPadded - kFine;
        row[to] = {result.total.cc[at], result.total.cc[at + 1]};
      }
    }
  }
  const FftRows inverse(kPadded, nrow, FFTW_BACKWARD);
  inverse.execute(rows.data());
  return rows;
}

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

void search_delays(const ObservationSize &size, CalibrationResult &result, const Stream &stream) {
  const std::vector<float2> rows = lag_rows(size, result);
  const auto nrow = static_cast<uint32_t>(rows.size() / kPadded);
  DeviceBuffer<float2> d_rows(rows.size());
  DeviceBuffer<float> d_delays(nrow);
  DeviceBuffer<float> d_snrs(nrow);
  d_rows.upload(rows.data(), rows.size());
  ravix_static_delay(d_rows.get(), d_delays.get(), d_snrs.get(), nrow, kPadded, stream.get());
  stream.finish("delay search");
  result.row_delays = d_delays.download();
  result.row_snrs = d_snrs.download();
  for (float &d : result.row_delays) d /= static_cast<float>(Processing::kLagOversample);

  result.baseline_delays.clear();
  result.baseline_snrs.clear();
  for (size_t k = 0; k < result.baselines.size(); ++k) {
    std::vector<double> delays, snrs;
    for (uint32_t f = 0; f < size.nchan; ++f) {
      delays.push_back(result.row_delays[k * size.nchan + f]);
      snrs.push_back(result.row_snrs[k * size.nchan + f]);
    }
    result.baseline_delays.push_back(finite_median(delays));
    result.baseline_snrs.push_back(finite_median(snrs));
  }
  result.antenna_delays = solve_antenna_delays(size.nant, result);
}

}  // namespace pipeline
