// What every program that draws the voltage plots does around them: the
// settings the plots start from, one device per plot, and the waterfall's
// rows of summed spectra.
#ifndef RAVIX_UTIL_PLOT_DRIVER_H
#define RAVIX_UTIL_PLOT_DRIVER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plotdev.h"
#include "ravix_util.h"

namespace ravix_util {

// Plots of complex samples of antenna 0 over all channels, with the
// histogram counting all of them and no lock markers.
ravix_util_t plot_context(uint32_t nchan, uint32_t nant, uint32_t nbin);

// Opens the device of request, lets draw plot on it and closes it: "" when
// the plot was written whole (device then names its file), else why not.
std::string draw_plot(const plotdev::PlotRequest &request, const std::function<void()> &draw,
                      plotdev::Device &device);

// Detected power of antenna ctx.ant in rows x ctx.nchan floats, TF order
// (channel fastest): row r sums the spectra of time samples r * per_row to
// (r + 1) * per_row - 1 of the TFS voltages.
std::vector<float> summed_spectra(const int8_t *tfs, uint64_t rows, uint64_t per_row, const ravix_util_t &ctx);

// A TF waterfall of `rows` rows in FT order, as ravix_plot_waterfall takes it.
std::vector<float> waterfall_ft(const std::vector<float> &tf, uint64_t rows, const ravix_util_t &ctx);

}  // namespace ravix_util

#endif
