/*
 * Makes an artificial observation from a seed. make_synthetic draws the array and the sky (delays,
 * gains, source direction, bursts), and synthesise turns them into 8-bit voltages for a group of
 * channels. For each channel it builds one pulsed noise series, disperses its spectrum, then
 * delays and weights that spectrum per antenna before adding receiver noise and bursts. One FFT
 * buffer serves all these steps, so their order matters.
 */
#include "synthesis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "folding.h"
#include "pulsar_signal.h"

namespace pipeline {

namespace {

using cfloat = std::complex<double>;

// Halves round away from zero: 2.5 becomes 3, and -300 is clipped to -127.
int8_t quantise(double v) { return static_cast<int8_t>(std::clamp(std::lround(v), -127L, 127L)); }

// One FFTW plan pair for series of n complex doubles, transformed in place.
class SeriesTransform {
 public:
  // The length must fit an int. FFTW_ESTIMATE plans without running trial transforms, and both
  // plans are tied to this one buffer, so data has to be put there before each transform.
  explicit SeriesTransform(uint64_t n) : n_(n), data_(fftw_alloc_complex(n)) {
    const int len = static_cast<int>(n);
    forward_ = fftw_plan_dft_1d(len, data_, data_, FFTW_FORWARD, FFTW_ESTIMATE);
    backward_ = fftw_plan_dft_1d(len, data_, data_, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  ~SeriesTransform() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
    fftw_free(data_);
  }
  SeriesTransform(const SeriesTransform &) = delete;
  SeriesTransform &operator=(const SeriesTransform &) = delete;

  // FFTW documents fftw_complex as having the same layout as std::complex<double>, which makes
  // this cast work.
  cfloat *data() { return reinterpret_cast<cfloat *>(data_); }
  void forward() { fftw_execute(forward_); }
  void backward() { fftw_execute(backward_); }
  uint64_t size() const { return n_; }

 private:
  uint64_t n_;
  fftw_complex *data_;
  fftw_plan forward_;
  fftw_plan backward_;
};

// The series delayed by `delay` samples (circularly, band-limited), from
// its spectrum.
void delayed_series(const std::vector<cfloat> &spectrum, double delay, SeriesTransform &fft) {
  const uint64_t n = fft.size();
  cfloat *out = fft.data();
  for (uint64_t k = 0; k < n; ++k) {
    // The upper half of the spectrum holds the negative frequencies: with n = 8, k = 5 stands for
    // -3.
    const double freq = k < n / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(n);
    // A delay is a phase slope over frequency. FFTW does not normalise, so a forward and a
    // backward transform would scale the series by n; the 1/n cancels that.
    out[k] = spectrum[k] * std::polar(1.0 / static_cast<double>(n), -2.0 * std::numbers::pi * freq * delay / n);
  }
  fft.backward();
}

// Depends on channel and time but not on antenna, so a burst reaches all antennas alike, without
// delay or gain. Overlapping bursts add up.
cfloat burst_value(const SkyModel &sky, uint32_t chan, uint64_t t) {
  cfloat sum{};
  for (const Burst &b : sky.bursts) {
    if (b.chan != chan || t < b.first_sample || t >= b.first_sample + b.nsamples) continue;
    sum += std::polar(static_cast<double>(b.amplitude),
                      2.0 * std::numbers::pi * b.cycles_per_sample * static_cast<double>(t));
  }
  return sum;
}

// Largest delay (either sign) given to an antenna: it keeps the spread of
// delays inside the fractional-delay filter and the correlator's lag range.
constexpr double kMaxDelay = 6.0;
// Antennas stand half a wavelength apart (at channel 0), jittered.
constexpr double kSpacing = 0.5;
constexpr double kJitter = 0.1;

}  // namespace

SyntheticObservation make_synthetic(const ObservationSize &size, const ObservationMetadata &meta) {
  // The random values below all come from this one stream in a fixed order, so adding, removing or
  // moving a draw changes the observation that a seed gives.
  std::mt19937_64 rng(size.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  SyntheticObservation o;
  SkyModel &sky = o.sky;
  for (uint32_t a = 0; a < size.nant; ++a) {
    // Maps a draw from 0 to 1 onto -6 to 6 samples: 0.75 gives 3.
    sky.delays.push_back(kMaxDelay * (2.0 * uniform(rng) - 1.0));
    sky.gains.push_back(0.8 + 0.4 * uniform(rng));
    o.instrument.positions.push_back(kSpacing * a + kJitter * (2.0 * uniform(rng) - 1.0));
  }
  sky.source_direction = 0.7 * (2.0 * uniform(rng) - 1.0);
  o.instrument.pointing = sky.source_direction;
  o.instrument.frequency_ratios = frequency_ratios(meta, size.nchan);
  o.instrument.origin = "the synthetic array of the seed, pointing at its source";

  const uint64_t windows = size.samples_per_signal() / Processing::kSkWindow;
  // At least three bursts, and one more for every 8 channels: 64 channels get 11.
  const uint32_t nburst = 3 + size.nchan / 8;
  for (uint32_t k = 0; k < nburst; ++k) {
    Burst b{};
    b.chan = static_cast<uint32_t>(uniform(rng) * size.nchan) % size.nchan;
    // One to four windows, but no more than the signal has. With 100 windows and a length of 4,
    // start falls in 0 to 96; the min below guards against rounding up to 97.
    const uint64_t length = std::min<uint64_t>(1 + static_cast<uint64_t>(uniform(rng) * 4), windows);
    const uint64_t start = static_cast<uint64_t>(uniform(rng) * static_cast<double>(windows - length + 1));
    // Bursts begin and end on window boundaries, so each excision window is either wholly inside a
    // burst or wholly outside it.
    b.first_sample = std::min(start, windows - length) * Processing::kSkWindow;
    b.nsamples = length * Processing::kSkWindow;
    b.amplitude = static_cast<float>(20.0 + 10.0 * uniform(rng));
    // Between -0.4 and 0.4 cycles per sample, inside the half cycle that complex sampling can
    // represent either way.
    b.cycles_per_sample = static_cast<float>(0.8 * uniform(rng) - 0.4);
    sky.bursts.push_back(b);
  }
  sky.pulsar = default_pulsar(size, meta);
  return o;
}

std::vector<int8_t> synthesise(const ObservationSize &size, const ObservationMetadata &meta,
                               const Instrument &instrument, const SkyModel &sky, Group channels) {
  const uint64_t n = size.samples_per_signal();
  std::vector<int8_t> tfs(2 * n * channels.count * size.nant);
  SeriesTransform fft(n);
  std::vector<cfloat> spectrum(n);
  const double tsamp = meta.tsamp_s;

  for (uint32_t f = channels.first; f < channels.first + channels.count; ++f) {
    // Each channel draws from its own stream, so a channel's data does not
    // depend on how many channels there are before it, nor on which of
    // them are synthesised.
    std::mt19937_64 rng(size.seed * 1000003u + f);
    std::normal_distribution<double> source(0.0, sky.source_rms);
    std::normal_distribution<double> noise(0.0, sky.noise_rms);

    // The pulsar's pulses reach the channel's centre frequency late by its
    // dispersion delay; the dispersion across the channel follows on the
    // spectrum.
    const double centre = meta.channel_centre_mhz(f);
    const double delay = dispersion_delay_s(sky.pulsar.dm, centre);
    // Points into the transform's buffer, so its contents change with each step: the time series,
    // then its spectrum, then each antenna's delayed series.
    cfloat *series = fft.data();
    for (uint64_t t = 0; t < n; ++t) {
      const double phase = (static_cast<double>(t) * tsamp - delay) / sky.pulsar.period_s;
      // The square root turns the pulse's power into an amplitude. The braces fix the order of the
      // two draws, real part first, which keeps the stream repeatable.
      series[t] = cfloat{source(rng), source(rng)} * std::sqrt(pulsar_power(sky.pulsar, phase));
    }
    fft.forward();
    // Copied out because delayed_series overwrites the buffer for every antenna and needs the same
    // spectrum each time.
    std::copy(series, series + n, spectrum.begin());
    disperse_within_channel(spectrum.data(), n, centre, meta.channel_bw_mhz, sky.pulsar.dm);

    for (uint32_t a = 0; a < size.nant; ++a) {
      delayed_series(spectrum, sky.delays[a], fft);
      const cfloat weight =
          std::polar(sky.gains[a], instrument.phase(a, f, sky.source_direction));
      for (uint64_t t = 0; t < n; ++t) {
        const cfloat v = weight * series[t] + cfloat{noise(rng), noise(rng)} + burst_value(sky, f, t);
        // Channels are counted from the group's first one. With 4 channels from 8 and 2 antennas,
        // t = 1, f = 9, a = 1 gives 2 * ((4 + 1) * 2 + 1) = 22.
        const uint64_t index = 2 * ((t * channels.count + f - channels.first) * size.nant + a);
        tfs[index] = quantise(v.real());
        tfs[index + 1] = quantise(v.imag());
      }
    }
  }
  return tfs;
}

}  // namespace pipeline
