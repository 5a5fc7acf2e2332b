/*
 * Carries a plot from raw voltages to a closed device. summed_spectra detects and adds up spectra
 * row by row, waterfall_ft reorders them by channel, and draw_plot runs the caller's drawing
 * between opening and closing the device. A ravix_util_t such as plot_context returns supplies the
 * shape.
 */
#include "plot_driver.h"

namespace ravix_util {

ravix_util_t plot_context(uint32_t nchan, uint32_t nant, uint32_t nbin) {
  ravix_util_t ctx{};
  ctx.nchan = nchan;
  ctx.nant = nant;
  ctx.ndim = 2;
  ctx.nbin = nbin;
  ctx.chan_start = -1;
  ctx.chan_end = nchan - 1;
  ctx.locked = 1;
  ctx.lock_stable = 1;
  return ctx;
}

std::string draw_plot(const plotdev::PlotRequest &request, const std::function<void()> &draw,
                      plotdev::Device &device) {
  std::string error;
  // If the device does not open, draw never runs and nothing is closed here.
  if (!plotdev::open_plot(request, device, error)) return error;
  draw();
  plotdev::close_plot(device, error);
  return error;
}

// The first spectrum of a row overwrites and the others add to it; tfs must hold rows * per_row
// whole frames.
std::vector<float> summed_spectra(const int8_t *tfs, uint64_t rows, uint64_t per_row, const ravix_util_t &ctx) {
  const uint64_t frame = uint64_t{2} * ctx.nchan * ctx.nant;
  std::vector<float> tf(rows * ctx.nchan);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t t = 0; t < per_row; ++t)
      ravix_sqld_pfbframe(&tf[r * ctx.nchan], tfs + (r * per_row + t) * frame, &ctx, t == 0 ? 0 : 1);
  return tf;
}

std::vector<float> waterfall_ft(const std::vector<float> &tf, uint64_t rows, const ravix_util_t &ctx) {
  std::vector<float> ft(tf.size());
  ravix_transpose(ft.data(), tf.data(), static_cast<unsigned>(rows), &ctx);
  return ft;
}

}  // namespace ravix_util
