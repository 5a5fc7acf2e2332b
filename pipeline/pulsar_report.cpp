#include <cmath>
#include <cstdio>

#include "report.h"
#include "text_format.h"

namespace pipeline {

namespace {

double peak_phase(const BeamProfile &p, uint32_t nbins) { return (p.peak + 0.5) / nbins; }

// Where the pulse should peak: the injected phase, late by the latency of
// the fractional-delay filter (half its taps), which the beams carry.
double expected_phase(const RunResults &r) {
  const double latency = (Processing::kDelayTaps / 2) * r.meta.tsamp_s / r.sky.pulsar.period_s;
  return Pulsar::kPeakPhase + latency;
}

}  // namespace

Check pulsar_check(const RunResults &r) {
  const PulsarProfiles &p = r.pulsar;
  const double peak = peak_phase(p.on, p.request.nbins);
  const double tolerance = kPulsePhaseToleranceBins / p.request.nbins;
  const bool off_quiet = p.off.snr < kMaxOffSourcePulsarSnr;
  const uint64_t folded = uint64_t{r.size.nchan} * r.size.samples_per_signal();
  std::string detail = format("folded S/N %.1f on source, peak at phase %.3f (expected %.3f); %.1f off source (below %.0f)",
                              p.on.snr, peak, expected_phase(r), p.off.snr, kMaxOffSourcePulsarSnr);
  if (folded < kMinFoldedSamples)
    return {"pulsar", off_quiet,
            detail + format("; no detection required in %llu channel samples (%llu or more)",
                            static_cast<unsigned long long>(folded), static_cast<unsigned long long>(kMinFoldedSamples))};
  const bool on_detected = p.on.snr >= kMinPulsarSnr && std::abs(peak - expected_phase(r)) <= tolerance;
  return {"pulsar", on_detected && off_quiet,
          detail + format("; on source at least %.0f within %.3f of the phase", kMinPulsarSnr, tolerance)};
}

void pulsar_section(std::ostream &out, const RunResults &r) {
  const PulsarProfiles &p = r.pulsar;
  const Pulsar &injected = r.sky.pulsar;
  out << "## Pulsar\n\nInjected at the source: period " << format("%.3f", injected.period_s * 1e6)
      << " us, pulse width (FWHM) " << format("%.3f", injected.duty_cycle) << " of a turn, dispersion measure "
      << format("%.4f", injected.dm) << " pc/cm^3, " << format("%.0f%%", 100.0 * injected.pulsed_fraction)
      << " of the source's power pulsed. The tied beams' power is dedispersed incoherently (each channel's "
         "samples taken at the dispersion delay of its centre frequency) and folded at the injected period into "
      << p.request.nbins
      << " phase bins (plots/pulse_profile.png). S/N: the highest bin above the median of the bins, over 1.4826 "
         "times their median absolute deviation.\n\n"
         "| beam | direction | S/N | peak phase |\n|---|---|---|---|\n"
      << "| tied, on source | " << format("%.3f", r.instrument.pointing) << " | " << format("%.1f", p.on.snr)
      << " | " << format("%.3f", peak_phase(p.on, p.request.nbins)) << " |\n"
      << "| tied, off source | " << format("%.3f", r.beams.off_direction) << " | " << format("%.1f", p.off.snr)
      << " | " << format("%.3f", peak_phase(p.off, p.request.nbins)) << " |\n\n"
      << "The fan beams are not folded: each of their spectra integrates " << Processing::kFanIntegration
      << " samples (" << format("%.1f", Processing::kFanIntegration * r.meta.tsamp_s * 1e6)
      << " us), longer than the period.\n\n";
}

}  // namespace pipeline
