// The pulsar's signal in one channel: the power envelope of its pulses and
// the dispersion within the channel.
#ifndef RAVIX_PIPELINE_PULSAR_SIGNAL_H
#define RAVIX_PIPELINE_PULSAR_SIGNAL_H

#include <complex>
#include <cstdint>

#include "observation.h"

namespace pipeline {

// The pulsar of an observation's synthetic sky: about 27 pulses in the
// observation, and a dispersion measure whose sweep across the band is a
// third of the pulse width per channel (so that incoherent dedispersion
// smears the pulse little), at most 0.8 of a turn.
Pulsar default_pulsar(const ObservationSize &size, const ObservationMetadata &meta);

// The source's power at a pulse phase (turns) relative to its mean over a
// period: the unpulsed part plus a Gaussian pulse of the duty cycle's width
// at Pulsar::kPeakPhase.
double pulsar_power(const Pulsar &pulsar, double phase);

// Disperses a channel's series, given as its spectrum of n points (FFTW's
// order, the sample rate equal to the bandwidth; a negative bandwidth, of a
// lower sideband, maps rising baseband frequency to falling sky frequency), within
// the channel: each frequency is delayed by the cold-plasma law relative to
// the channel's centre, whose own delay the caller applies to the pulses.
void disperse_within_channel(std::complex<double> *spectrum, uint64_t n, double centre_mhz, double bandwidth_mhz,
                             double dm);

}  // namespace pipeline

#endif
