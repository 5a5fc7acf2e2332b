#include "pulsar_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "folding.h"

namespace pipeline {

Pulsar default_pulsar(const ObservationSize &size, const ObservationMetadata &meta) {
  constexpr double kPulses = 27.3;  // not a whole number, as the sky would not be
  constexpr double kMaxSweep = 0.8;
  Pulsar p;
  p.period_s = static_cast<double>(size.samples_per_signal()) * meta.tsamp_s / kPulses;
  // From the lowest edge of the band to the highest, in either sideband.
  const double half = 0.5 * meta.channel_bw_mhz;
  const double band_sweep_per_dm = std::abs(dispersion_delay_s(1.0, meta.channel_centre_mhz(0) - half) -
                                            dispersion_delay_s(1.0, meta.channel_centre_mhz(size.nchan - 1) + half));
  const double sweep_turns = std::min(kMaxSweep, p.duty_cycle * size.nchan / 3.0);
  p.dm = sweep_turns * p.period_s / band_sweep_per_dm;
  return p;
}

double pulsar_power(const Pulsar &pulsar, double phase) {
  const double sigma = pulsar.duty_cycle / (2.0 * std::sqrt(2.0 * std::numbers::ln2));
  double offset = phase - Pulsar::kPeakPhase;
  offset -= std::round(offset);
  // Mean of the pulse over one turn (from -1/2 to 1/2 around its peak).
  const double mean = sigma * std::sqrt(2.0 * std::numbers::pi) * std::erf(0.5 / (sigma * std::numbers::sqrt2));
  const double pulse = std::exp(-offset * offset / (2.0 * sigma * sigma)) / mean;
  return 1.0 - pulsar.pulsed_fraction + pulsar.pulsed_fraction * pulse;
}

// A frequency-dependent group delay tau(nu) is the phase
// -2 pi * integral of tau; for tau = K (1/nu^2 - 1/centre^2) relative to
// the centre, the phase is 2 pi K (1/nu - 1/centre + (nu - centre)/centre^2).
// With K in microsecond MHz^2 and frequencies in MHz it is in turns.
void disperse_within_channel(std::complex<double> *spectrum, uint64_t n, double centre_mhz, double bandwidth_mhz,
                             double dm) {
  const double k = kDispersionConstant * 1e6 * dm;
  for (uint64_t i = 0; i < n; ++i) {
    const double index = i < n / 2 ? static_cast<double>(i) : static_cast<double>(i) - static_cast<double>(n);
    const double offset = bandwidth_mhz * index / static_cast<double>(n);
    const double nu = centre_mhz + offset;
    // 1/nu - 1/centre + offset/centre^2 = offset^2 / (nu centre^2), without cancellation.
    const double turns = k * offset * offset / (nu * centre_mhz * centre_mhz);
    spectrum[i] *= std::polar(1.0, 2.0 * std::numbers::pi * (turns - std::floor(turns)));
  }
}

}  // namespace pipeline
