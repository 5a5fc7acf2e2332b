/*
 * Turns the voltages of one recording into up to six plots, and into text files of the values
 * where asked. draw_diagnostics derives one plotting context and one set of axes from the options
 * and the header, passes them to the plots in a fixed order and stops at the first failure. The
 * drawing itself is handed to draw_plot as a callable. Value files are written before their plot
 * is drawn, because the plot functions may rewrite their arrays in place.
 */
#include "diagnostics.h"

#include "fine_spectrum.h"
#include "plot_files.h"
#include "plot_driver.h"
#include "plot_values.h"
#include "ravix_util.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace {

// Waterfalls sum consecutive spectra into at most this many rows.
constexpr unsigned max_waterfall_rows = 512;

// Fields not set here, such as locked and lock_stable, keep what plot_context gives them.
ravix_util_t make_context(const VoltplotOptions &o) {
  ravix_util_t ctx = ravix_util::plot_context(o.nchan, o.nant, o.nbin);
  ctx.chan_start = o.chan_start;
  ctx.chan_end = o.chan_end;
  ctx.ant = o.antenna;
  ctx.module_id = o.module_id;
  ctx.plot_log = o.plot_log;
  ctx.plain = o.plain;
  ctx.zap_dc = o.zap_dc;
  return ctx;
}

// Frequencies and times of the plots' axes, where the recording gives them.
ravix_plot_axes_t make_axes(const VoltplotOptions &o, const Voltages &v) {
  ravix_plot_axes_t axes{};
  axes.chan_bw_mhz = v.info.chan_bw_mhz;
  // freq_mhz is taken as the centre of the band, so half the band is subtracted to reach the outer
  // edge of channel 0. A centre of 1400 with 4 channels of 0.5 MHz gives 1399; with -0.5 MHz it
  // gives 1401.
  axes.freq_edge_mhz = v.info.freq_mhz - 0.5 * v.info.nchan * v.info.chan_bw_mhz;
  axes.tsamp_s = v.info.tsamp_s;
  // Samples skipped with -S still count, so the time axis stays relative to the start of the
  // recording.
  axes.time0_s = static_cast<double>(o.first) * v.info.tsamp_s;
  return axes;
}

// Draws one plot on its own device.
bool draw_plot(const VoltplotOptions &o, const char *name, const std::function<void()> &draw) {
  // The device lives for this one plot. The inner call has finished drawing before end_plot gets
  // its result together with the same device.
  plotdev::Device device;
  return end_plot(device, ravix_util::draw_plot(plot_request(o, name), draw, device));
}

// 0, 1, ..., n - 1: the x column of the value files.
std::vector<double> indices(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i);
  return x;
}

// Not being asked counts as success, so a false result always means a failed write.
bool write_if_asked(const VoltplotOptions &o, const char *name, const std::vector<std::vector<double>> &columns) {
  return !o.values || write_values(o, name, columns);
}

bool draw_time_series(const VoltplotOptions &o, const Voltages &v, const ravix_util_t &ctx,
                      const ravix_plot_axes_t &axes) {
  const auto nsamp = static_cast<unsigned>(v.nsamp);
  // The size is widened first, since 2 * nsamp may not fit in 32 bits.
  std::vector<float> series(size_t{2} * nsamp);
  ravix_extract_channel(series.data(), v.tfs.data(), static_cast<int64_t>(v.tfs.size()),
                        static_cast<int>(o.channel), static_cast<int>(o.antenna), o.nchan, o.nant);
  if (o.values) {
    std::vector<double> re(nsamp), im(nsamp);
    for (unsigned t = 0; t < nsamp; ++t) {
      re[t] = series[2 * size_t{t}];
      im[t] = series[2 * size_t{t} + 1];
    }
    if (!write_values(o, "timeseries", {indices(nsamp), re, im})) return false;
  }
  return draw_plot(o, "timeseries", [&] {
    ravix_plot_time_series_axes(series.data(), static_cast<int>(o.channel), nsamp, &ctx, &axes);
  });
}

bool draw_histogram(const VoltplotOptions &o, const Voltages &v, const ravix_util_t &ctx) {
  // The first nbin counts belong to the real parts, the next nbin to the imaginary parts.
  std::vector<unsigned> hist(size_t{2} * ctx.nbin);
  ravix_form_histogram(hist.data(), v.tfs.data(), static_cast<int64_t>(v.tfs.size()), &ctx);
  if (o.values) {
    // Bin i counts the values from -128 + i * 256 / nbin on.
    std::vector<double> low(ctx.nbin), re(ctx.nbin), im(ctx.nbin);
    for (unsigned i = 0; i < ctx.nbin; ++i) {
      // With 64 bins each is 4 wide, so bin 10 starts at -128 + 40 = -88.
      low[i] = -128.0 + i * (256 / ctx.nbin);
      re[i] = hist[i];
      im[i] = hist[ctx.nbin + i];
    }
    if (!write_values(o, "histogram", {low, re, im})) return false;
  }
  return draw_plot(o, "histogram", [&] { ravix_plot_histogram(hist.data(), &ctx); });
}

// axes NULL draws channel numbers, as the spectrum needs: its fine channels
// are not in frequency order.
bool draw_bandpass(const VoltplotOptions &o, const char *name, std::vector<float> power, const ravix_util_t &ctx,
                   const ravix_plot_axes_t *axes) {
  // power is this function's own copy, and the file receives it before the plot can change it, so
  // the text stays linear even with -l.
  if (!write_if_asked(o, name, {indices(power.size()), {power.begin(), power.end()}})) return false;
  return draw_plot(o, name, [&] { ravix_plot_bandpass_axes(power.data(), &ctx, axes); });
}

bool draw_waterfalls(const VoltplotOptions &o, const Voltages &v, const ravix_util_t &ctx,
                     ravix_plot_axes_t axes) {
  const auto nsamp = static_cast<unsigned>(v.nsamp);
  const unsigned rows = std::min(nsamp, max_waterfall_rows);
  // The division rounds down: 2000 samples give 512 rows of 3, and the last 464 samples are not
  // drawn. Fewer than 512 samples give one row each.
  const unsigned per_row = nsamp / rows;
  std::vector<float> tf = ravix_util::summed_spectra(v.tfs.data(), rows, per_row, ctx);
  // The transposed copy has to be made before the vertical plot runs, since that plot rewrites tf.
  std::vector<float> ft = ravix_util::waterfall_ft(tf, rows, ctx);
  // A row now stands for per_row samples. axes was passed by value, so the caller's time step is
  // untouched.
  axes.tsamp_s *= per_row;

  return draw_plot(o, "waterfall_vertical",
                   [&] { ravix_plot_waterfall_vertical_axes(tf.data(), rows, &ctx, &axes); }) &&
         draw_plot(o, "waterfall", [&] { ravix_plot_waterfall_axes(ft.data(), rows, &ctx, &axes); });
}

// Channelises the selected channel and antenna with npt-point transforms
// and draws its fine spectrum, summed over all blocks.
bool draw_channelised(const VoltplotOptions &o, const Voltages &v, const ravix_util_t &ctx) {
  ravix_util_t fine = ctx;
  // The other settings carry over, so zap_dc now acts on the zero frequency of the fine spectrum.
  fine.nchan = o.npt;
  return draw_bandpass(o, "spectrum",
                       fine_spectrum(v.tfs.data(), v.nsamp, o.nchan, o.nant, o.channel, o.antenna, o.npt), fine,
                       nullptr);
}

}  // namespace

bool draw_diagnostics(const VoltplotOptions &o, const Voltages &v) {
  const ravix_util_t ctx = make_context(o);
  const ravix_plot_axes_t axes = make_axes(o, v);
  const auto nsamp = static_cast<unsigned>(v.nsamp);
  // The bandpass is the case of a single row summing all nsamp spectra. An npt of 0 means that no
  // spectrum was asked for.
  return draw_time_series(o, v, ctx, axes) && draw_histogram(o, v, ctx) &&
         draw_bandpass(o, "bandpass", ravix_util::summed_spectra(v.tfs.data(), 1, nsamp, ctx), ctx, &axes) &&
         draw_waterfalls(o, v, ctx, axes) && (o.npt == 0 || draw_channelised(o, v, ctx));
}
