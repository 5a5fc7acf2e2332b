// Incoherent dedispersion and folding of a beam's power at a pulsar's
// period, and the signal-to-noise ratio of the folded profile.
#ifndef RAVIX_PIPELINE_FOLDING_H
#define RAVIX_PIPELINE_FOLDING_H

#include <cstdint>
#include <vector>

namespace pipeline {

// Cold-plasma dispersion constant: the delay in seconds is this times the
// dispersion measure (pc/cm^3) over the frequency in MHz squared.
constexpr double kDispersionConstant = 4.148808e3;

// Delay of a frequency (MHz) behind infinite frequency, seconds.
double dispersion_delay_s(double dm, double freq_mhz);

// A beam's detected power in TF order (channel fastest), with the centre
// frequency of each channel.
struct PowerSeries {
  const float *tf;
  uint64_t nsamp;
  double tsamp_s;
  std::vector<double> chan_mhz;
};

struct FoldRequest {
  double period_s;
  double dm;
  uint32_t nbins;
};

// Each sample is put in the bin of its pulse phase at infinite frequency,
// phase = frac((t * tsamp - delay(channel)) / period): dedispersion and
// folding in one step, without shifting data. A bin holds the mean power of
// its samples over all channels; a bin that no sample reached holds zero.
std::vector<double> fold(const PowerSeries &series, const FoldRequest &request);

// Signal-to-noise ratio of a profile: its peak above the median of all
// bins, over the robust standard deviation of the bins (1.4826 times their
// median absolute deviation). The pulse covers a few bins, so the median
// and the deviation describe the off-pulse baseline. Zero when the bins do
// not vary.
double profile_snr(const std::vector<double> &profile);

// Index of the highest bin.
uint32_t peak_bin(const std::vector<double> &profile);

}  // namespace pipeline

#endif
