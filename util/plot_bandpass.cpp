// Bandpass of one module as a line against channel, with power along y
// (ravix_plot_bandpass) or along x (ravix_plot_bandpass_vertical).
#include "plot_common.h"

#include <algorithm>
#include <cfloat>
#include <cpgplot.h>
#include <cstdio>
#include <vector>

namespace {

// The x positions and range of the powers that scan_powers leaves rescaled in the caller's array;
// sum is a double so that adding many floats loses little precision.
struct Spectrum {
  std::vector<float> channel;
  float min, max;
  double sum = 0.0;
};

// Rescales the powers in place (log10, zeroed channel 0) and finds their range.
Spectrum scan_powers(float *power, const ravix_util_t *ctx, const ravix_util::AxisScale &x, float min_start,
                     float max_start) {
  // The starting range decides what the limits cover: FLT_MAX and -FLT_MAX yield the data's own
  // range, while 0 and 0 keep zero inside it.
  Spectrum s{std::vector<float>(ctx->nchan), min_start, max_start};
  for (unsigned c = 0; c < ctx->nchan; ++c) {
    s.channel[c] = x.at(c);
    float v = ravix_util::scaled_value(power[c], ctx);
    // Channel 0 is zeroed after the scaling, so it still enters sum and range as 0, on the log
    // scale too.
    if (ctx->zap_dc && c == 0) v = 0.0f;
    power[c] = v;
    s.sum += v;
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  return s;
}

void module_title(ravix_util::Title &title, const ravix_util_t *ctx) {
  snprintf(title.data(), title.size(), "Module %d", ctx->module_id);
}

const char *const log_power_label = "log\\d10\\u(Power)";

}  // namespace

extern "C" void ravix_plot_bandpass(float *power, const ravix_util_t *ctx) {
  ravix_plot_bandpass_axes(power, ctx, nullptr);
}

// Overwrites power with the plotted values, so plotting the same array again with plot_log set
// would take logarithms of logarithms.
extern "C" void ravix_plot_bandpass_axes(float *power, const ravix_util_t *ctx, const ravix_plot_axes_t *axes) {
  ravix_util::Title title;
  module_title(title, ctx);
  const ravix_util::AxisScale x = ravix_util::channel_scale(axes);
  Spectrum s = scan_powers(power, ctx, x, FLT_MAX, -FLT_MAX);
  // Channel 0 now takes the mean over all nchan channels, itself counted as 0: powers 9, 2, 4, 6
  // give 12 / 4 = 3.
  if (ctx->zap_dc) power[0] = static_cast<float>(s.sum / ctx->nchan);
  const bool all_equal = s.min == s.max;
  if (all_equal) s.max = 1.0f;

  cpgbbuf();
  cpgsci(1);
  ravix_util::set_viewport(ctx);
  // low and high sort the two ends, so a negative channel bandwidth still gives an axis rising to
  // the right.
  cpgswin(x.low(0, ctx->nchan), x.high(0, ctx->nchan), s.min, s.max);
  cpgbox("BCNST", 0.0f, 0, ctx->plot_log ? "BCNSTL" : "BCNST", 0.0f, 0);
  if (!ctx->plain) cpglab(x.label.c_str(), ctx->plot_log ? log_power_label : "Power", "Bandpass");

  const float range = s.max - s.min;
  const float xc = x.at(ctx->nchan / 2);
  if (all_equal) {
    cpgsch(5.0f);
    ravix_util::draw_marker(xc, s.min + 0.25f * range, "All Data Zero");
    cpgsch(1.0f);
  }
  cpgsci(1);
  cpgmtxt("T", 1.5f, 0.0f, 0.0f, title.data());
  cpgslw(1);
  cpgline(static_cast<int>(ctx->nchan), s.channel.data(), power);
  cpgslw(1);
  ravix_util::draw_lock_markers(ctx, xc, s.min + 0.5f * range, s.min + 0.75f * range);
  cpgebuf();
}

extern "C" void ravix_plot_bandpass_vertical(float *power, ravix_util_t *ctx) {
  ravix_util::Title title;
  module_title(title, ctx);
  // Null axes make the positions channel numbers, matching the window's 0 to nchan below.
  const Spectrum s = scan_powers(power, ctx, ravix_util::channel_scale(nullptr), 0.0f, 0.0f);

  cpgbbuf();
  cpgsci(1);
  ravix_util::set_viewport(ctx);
  cpgswin(s.min, s.max, 0.0f, static_cast<float>(ctx->nchan));
  cpgbox(ctx->plot_log ? "BCNSTL" : "BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
  if (!ctx->plain) cpglab(ctx->plot_log ? log_power_label : "Power", "Channel", "Bandpass");
  cpgsci(2);
  cpgmtxt("T", 1.5f, 0.0f, 0.0f, title.data());
  cpgline(static_cast<int>(ctx->nchan), power, s.channel.data());
  cpgebuf();
  // The power limits go back to the caller through ctx, which is why it is not const here.
  ctx->ymin = s.min;
  ctx->ymax = s.max;
}
