// Channelised spectrum of one signal, in floating point.
#ifndef RAVIX_VOLTPLOT_FINE_SPECTRUM_H
#define RAVIX_VOLTPLOT_FINE_SPECTRUM_H

#include <cstdint>
#include <vector>

// Splits channel `channel` of signal `signal` of nsamp TFS frames (nchan x
// nsig complex 8-bit samples each) into npt finer channels: for every whole
// block b of npt samples x[b npt + t], power[k] sums over the blocks
// |sum_t x[b npt + t] exp(-2 pi i k t / npt) / npt|^2. Channel 0 is the zero
// frequency, channels above npt / 2 the negative ones. Samples after the
// last whole block are left out.
std::vector<float> fine_spectrum(const int8_t *tfs, uint64_t nsamp, unsigned nchan, unsigned nsig, unsigned channel,
                                 unsigned signal, unsigned npt);

#endif
