#include "diagnostics.h"

#include "plot_files.h"
#include "ravix_util.h"

#include <algorithm>
#include <cstddef>

namespace {

// Waterfalls sum consecutive spectra into at most this many rows.
constexpr unsigned max_waterfall_rows = 512;

ravix_util_t make_context(const VoltplotOptions &o) {
  ravix_util_t ctx{};
  ctx.nchan = o.nchan;
  ctx.nant = o.nant;
  ctx.ndim = 2;
  ctx.nbin = o.nbin;
  ctx.chan_start = o.chan_start;
  ctx.chan_end = o.chan_end;
  ctx.ant = o.antenna;
  ctx.module_id = o.module_id;
  ctx.plot_log = o.plot_log;
  ctx.plain = o.plain;
  ctx.locked = 1;
  ctx.lock_stable = 1;
  ctx.zap_dc = o.zap_dc;
  return ctx;
}

// Draws one plot on its own device.
template <typename Draw>
bool draw_plot(const VoltplotOptions &o, const char *name, Draw draw) {
  plotdev::Device device;
  if (!begin_plot(o, name, device)) return false;
  draw();
  return end_plot(device);
}

size_t frame_bytes(const ravix_util_t &ctx) { return size_t{2} * ctx.nchan * ctx.nant; }

// Detected power of the selected antenna summed over count time samples.
std::vector<float> summed_spectrum(const int8_t *voltages, unsigned first, unsigned count,
                                   const ravix_util_t &ctx) {
  std::vector<float> power(ctx.nchan);
  for (unsigned t = 0; t < count; ++t)
    ravix_sqld_pfbframe(power.data(), voltages + (first + uint64_t{t}) * frame_bytes(ctx), &ctx, t > 0);
  return power;
}

bool draw_time_series(const VoltplotOptions &o, const std::vector<int8_t> &v, unsigned nsamp,
                      const ravix_util_t &ctx) {
  std::vector<float> series(size_t{2} * nsamp);
  ravix_extract_channel(series.data(), v.data(), static_cast<int64_t>(v.size()),
                        static_cast<int>(o.channel), static_cast<int>(o.antenna), o.nchan, o.nant);
  return draw_plot(o, "timeseries",
                   [&] { ravix_plot_time_series(series.data(), static_cast<int>(o.channel), nsamp, &ctx); });
}

bool draw_histogram(const VoltplotOptions &o, const std::vector<int8_t> &v, const ravix_util_t &ctx) {
  std::vector<unsigned> hist(size_t{2} * ctx.nbin);
  ravix_form_histogram(hist.data(), v.data(), static_cast<int64_t>(v.size()), &ctx);
  return draw_plot(o, "histogram", [&] { ravix_plot_histogram(hist.data(), &ctx); });
}

bool draw_bandpass(const VoltplotOptions &o, const char *name, std::vector<float> power,
                   const ravix_util_t &ctx) {
  return draw_plot(o, name, [&] { ravix_plot_bandpass(power.data(), &ctx); });
}

bool draw_waterfalls(const VoltplotOptions &o, const std::vector<int8_t> &v, unsigned nsamp,
                     const ravix_util_t &ctx) {
  const unsigned rows = std::min(nsamp, max_waterfall_rows);
  const unsigned per_row = nsamp / rows;
  std::vector<float> tf(size_t{rows} * ctx.nchan);
  for (unsigned r = 0; r < rows; ++r) {
    const std::vector<float> row = summed_spectrum(v.data(), r * per_row, per_row, ctx);
    std::copy(row.begin(), row.end(), tf.begin() + static_cast<std::ptrdiff_t>(size_t{r} * ctx.nchan));
  }
  std::vector<float> ft(tf.size());
  ravix_transpose(ft.data(), tf.data(), rows, &ctx);

  return draw_plot(o, "waterfall_vertical",
                   [&] { ravix_plot_waterfall_vertical(tf.data(), rows, &ctx); }) &&
         draw_plot(o, "waterfall", [&] { ravix_plot_waterfall(ft.data(), rows, &ctx); });
}

// Channelises every (channel, antenna) signal with npt-point transforms and
// draws the fine spectrum of the selected one, summed over all blocks.
bool draw_channelised(const VoltplotOptions &o, std::vector<int8_t> &v, const ravix_util_t &ctx) {
  const unsigned signals = o.nchan * o.nant;
  if (ravix_channelise_frame(v.data(), v.size(), signals, o.npt) != 0) return false;
  ravix_util_t fine = ctx;
  fine.nchan = o.npt;
  fine.nant = signals;
  fine.ant = o.channel * o.nant + o.antenna;
  const auto blocks = static_cast<unsigned>(v.size() / (size_t{2} * signals * o.npt));
  return draw_bandpass(o, "spectrum", summed_spectrum(v.data(), 0, blocks, fine), fine);
}

}  // namespace

bool draw_diagnostics(const VoltplotOptions &o, std::vector<int8_t> &voltages, unsigned nsamp) {
  const ravix_util_t ctx = make_context(o);
  return draw_time_series(o, voltages, nsamp, ctx) && draw_histogram(o, voltages, ctx) &&
         draw_bandpass(o, "bandpass", summed_spectrum(voltages.data(), 0, nsamp, ctx), ctx) &&
         draw_waterfalls(o, voltages, nsamp, ctx) && (o.npt == 0 || draw_channelised(o, voltages, ctx));
}
