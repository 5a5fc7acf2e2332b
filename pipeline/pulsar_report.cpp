/*
 * Judges and reports how well the beams recovered the injected pulsar. One check covers the tied
 * beams on and off the source, the other the fan beams near it and far from it; both compare
 * folded S/N with limits and drop the demand for a detection, but not for quiet beams away from
 * the source, when the run is too short. The report section prints the measured values as
 * Markdown. Everything reads a finished RunResults, so the tied and fan profiles must be filled in
 * first.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report.h"
#include "text_format.h"

namespace pipeline {

namespace {

// Phase of the peak bin's centre, in turns: bin 31 of 64 gives 31.5 / 64 = 0.492.
double peak_phase(const BeamProfile &p, uint32_t nbins) { return (p.peak + 0.5) / nbins; }

// Where the pulse should peak: the injected phase, late by the latency of
// the fractional-delay filter (half its taps), which the beams carry.
double expected_phase(const RunResults &r) {
  // The delay in samples becomes a time and then a fraction of the period: 16 taps at 1 us and a
  // period of 1 ms give 8 us, or 0.008 of a turn.
  const double latency = (Processing::kDelayTaps / 2) * r.meta.tsamp_s / r.sky.pulsar.period_s;
  return Pulsar::kPeakPhase + latency;
}

// The fan beam whose direction lies nearest `direction`: the grid cuts
// [-1, 1] into equal cells, each beam at its cell's centre.
uint32_t nearest_beam(double direction) {
  // With 8 beams, direction 0.3 gives 1.3 * 8 / 2 = 5.2, so beam 5, whose cell spans 0.25 to 0.5.
  // A direction of exactly 1 would land one past the last beam, which the clamp brings back.
  const double cell = std::floor((direction + 1.0) * Processing::kBeams / 2.0);
  return static_cast<uint32_t>(std::clamp(cell, 0.0, Processing::kBeams - 1.0));
}

// Fraction of a source's power in `direction` that a beam pointed at
// `beam` receives, averaged over channels, for antennas of equal gain: 1 in
// the source's direction, down to the sidelobes' level away from it.
double gain_toward(const RunResults &r, double beam, double direction) {
  // Antennas that add in phase give nant squared times the power of one, and the response is
  // summed over the channels, so 4 antennas and 2 channels divide by 32. Holding nant as a double
  // keeps the product out of integer arithmetic.
  const double nant = r.size.nant;
  return r.instrument.response(beam, direction) / (static_cast<double>(r.size.nchan) * nant * nant);
}

// The fan beams' folded S/N, the beam nearest the source marked.
void fan_table(std::ostream &out, const RunResults &r) {
  const PulsarProfiles &p = r.pulsar;
  const uint32_t source = nearest_beam(r.sky.source_direction);
  out << "The fan beams, folded the same way from their power over " << kFanFoldSamples << " samples ("
      << format("%.2f", kFanFoldSamples * r.meta.tsamp_s * 1e6)
      << " us), which the chain forms beside the " << Processing::kFanIntegration
      << "-sample spectra of their filterbank files; the one of highest S/N in plots/fan_profile.png. Gain: the "
         "fraction of the source's power that the beam receives.\n\n"
         "| fan beam | direction | gain | S/N | peak phase |\n|---|---|---|---|---|\n";
  // A profile's position in fans is its beam number, which also gives its direction.
  for (uint32_t b = 0; b < p.fans.size(); ++b)
    out << "| " << b << (b == source ? " (source)" : "") << " | " << format("%.3f", beam_direction(b)) << " | "
        << format("%.4f", gain_toward(r, beam_direction(b), r.sky.source_direction)) << " | "
        << format("%.1f", p.fans[b].snr) << " | " << format("%.3f", peak_phase(p.fans[b], p.request.nbins)) << " |\n";
  out << "\n";
}

}  // namespace

Check pulsar_check(const RunResults &r) {
  const PulsarProfiles &p = r.pulsar;
  const double peak = peak_phase(p.on, p.request.nbins);
  // The limit is set in bins and converted to turns: 2 bins of 64 would be 0.031.
  const double tolerance = kPulsePhaseToleranceBins / p.request.nbins;
  const bool off_quiet = p.off.snr < kMaxOffSourcePulsarSnr;
  // Counts the channel samples behind one beam's profile, widened before the multiplication so
  // that it cannot wrap at 32 bits.
  const uint64_t folded = uint64_t{r.size.nchan} * r.size.samples_per_signal();
  std::string detail = format("folded S/N %.1f on source, peak at phase %.3f (expected %.3f); %.1f off source (below %.0f)",
                              p.on.snr, peak, expected_phase(r), p.off.snr, kMaxOffSourcePulsarSnr);
  // Folding few samples leaves even a real pulse weak against the noise, so a short run is judged
  // by the off-source beam alone.
  if (folded < kMinFoldedSamples)
    return {"pulsar", off_quiet,
            detail + format("; no detection required in %llu channel samples (%llu or more)",
                            static_cast<unsigned long long>(folded), static_cast<unsigned long long>(kMinFoldedSamples))};
  // The S/N alone is not enough: a strong peak at the wrong phase fails as well.
  const bool on_detected = p.on.snr >= kMinPulsarSnr && std::abs(peak - expected_phase(r)) <= tolerance;
  return {"pulsar", on_detected && off_quiet,
          detail + format("; on source at least %.0f within %.3f of the phase", kMinPulsarSnr, tolerance)};
}

// The beam nearest the source has to show the pulsar and the beams far from it must not. That
// nearest beam's profile is read even in a short run, so fans needs an entry for each beam of the
// grid.
Check fan_pulsar_check(const RunResults &r) {
  const std::vector<BeamProfile> &fans = r.pulsar.fans;
  const uint32_t source = nearest_beam(r.sky.source_direction);
  const double gain = gain_toward(r, beam_direction(source), r.sky.source_direction);
  // S/N follows the power received, so a beam slightly off the source is asked only for its share:
  // a gain of 0.8 turns a limit of 10 into 8.
  const double needed = kMinPulsarSnr * gain;
  uint32_t far = 0;
  double loudest_far = 0.0;
  for (uint32_t b = 0; b < fans.size(); ++b) {
    // Beams that still receive a fair part of the source's power are passed over, since they may
    // show the pulse without anything being wrong. If no beam counts as far, the loudest stays at
    // 0.
    if (gain_toward(r, beam_direction(b), r.sky.source_direction) >= kMaxFarBeamGain) continue;
    ++far;
    loudest_far = std::max(loudest_far, fans[b].snr);
  }
  const bool far_quiet = loudest_far < kMaxOffSourcePulsarSnr;
  std::string detail = format("beam %u nearest the source (gain %.2f): S/N %.1f; beams of gain below %.3f (%u): "
                              "S/N %.1f at most (below %.0f)",
                              source, gain, fans[source].snr, kMaxFarBeamGain, far, loudest_far,
                              kMaxOffSourcePulsarSnr);
  if (uint64_t{r.size.nchan} * r.size.samples_per_signal() < kMinFoldedSamples)
    return {"fan pulsar", far_quiet, detail + "; too few channel samples to require a detection"};
  // Unlike the tied-beam check, this one does not test the phase of the peak.
  return {"fan pulsar", far_quiet && fans[source].snr >= needed,
          detail + format("; nearest beam at least %.1f (%.0f times its gain)", needed, kMinPulsarSnr)};
}

// Writes the injected values first, then the tied beams' table, then the fan beams'. Numbers with
// decimals go through format, so the stream's own precision settings do not affect them.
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
      << "\n";
  // The blank line that ends the tied table has to come first, or Markdown would read the text
  // that follows as another row.
  fan_table(out, r);
}

}  // namespace pipeline
