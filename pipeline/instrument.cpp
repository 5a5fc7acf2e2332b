/*
 * Builds an interferometer's geometry from a layout file and predicts how strongly a beam picks up
 * a source. Positions are kept in wavelengths at channel 0 and other channels carry only a
 * frequency ratio, so one multiplication gives the phase anywhere. The pairing must hold:
 * positions and ratios share the same channel 0.
 */
#include "instrument.h"

#include <algorithm>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace pipeline {

namespace {
constexpr double kSpeedOfLight = 299792458.0;  // m/s
}

double Instrument::phase(uint32_t ant, uint32_t chan, double direction) const {
  return 2.0 * std::numbers::pi * positions[ant] * frequency_ratios[chan] * direction;
}

double Instrument::response(double beam, double source) const {
  double power = 0.0;
  for (uint32_t f = 0; f < frequency_ratios.size(); ++f) {
    std::complex<double> sum{};
    // Antennas add as complex amplitudes, channels as powers. With beam equal to source each term
    // is 1, so 16 antennas over 32 channels give 16 * 16 * 32 = 8192.
    for (uint32_t a = 0; a < positions.size(); ++a) sum += std::polar(1.0, phase(a, f, source) - phase(a, f, beam));
    power += std::norm(sum);
  }
  return power;
}

Instrument Instrument::channels(Group group) const {
  Instrument part = *this;
  // The ratios stay relative to the full band's channel 0, since the positions do too. The group
  // must lie within the band.
  part.frequency_ratios.assign(frequency_ratios.begin() + group.first,
                               frequency_ratios.begin() + group.first + group.count);
  return part;
}

std::vector<double> frequency_ratios(const ObservationMetadata &meta, uint32_t nchan) {
  std::vector<double> ratios;
  for (uint32_t f = 0; f < nchan; ++f) ratios.push_back(meta.channel_centre_mhz(f) / meta.channel_centre_mhz(0));
  return ratios;
}

Instrument instrument_from_layout(const AntennaLayout &layout, const std::string &path, const ObservationMetadata &meta,
                                  const ObservationSize &size) {
  if (layout.positions_m.size() != size.nant)
    throw std::runtime_error(path + ": the layout has " + std::to_string(layout.positions_m.size()) +
                             " antennas, the observation " + std::to_string(size.nant));
  // Centres change linearly with channel, so the lowest is at one end, whichever the sideband.
  const double lowest = std::min(meta.channel_centre_mhz(0), meta.channel_centre_mhz(size.nchan - 1));
  if (!(lowest > 0.0))
    throw std::runtime_error("the channels' centre frequencies must be positive to place the antennas of " + path);
  Instrument instrument;
  const double wavelength_m = kSpeedOfLight / (meta.channel_centre_mhz(0) * 1e6);
  for (double x : layout.positions_m) instrument.positions.push_back(x / wavelength_m);
  instrument.frequency_ratios = frequency_ratios(meta, size.nchan);
  instrument.pointing = layout.pointing;
  instrument.origin = "antenna layout " + path;
  return instrument;
}

}  // namespace pipeline
