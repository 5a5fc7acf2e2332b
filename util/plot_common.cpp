/*
 * Turns indices, powers and lock flags into what the plots hand to PGPLOT. An AxisScale, built
 * from optional axes, maps channel or sample numbers to world coordinates, and image_transform_of
 * combines two of them into the six coefficients of an image. The drawing helpers act on the
 * current PGPLOT device, so a caller sets its window before placing markers in world coordinates.
 */
#include "plot_common.h"

#include <cmath>
#include <cpgplot.h>
#include <cstdio>

namespace ravix_util {

AxisScale channel_scale(const ravix_plot_axes_t *axes) {
  if (axes == nullptr || axes->chan_bw_mhz == 0.0) return {0.0, 1.0, "Channel"};
  return {axes->freq_edge_mhz, axes->chan_bw_mhz, "Frequency (MHz)"};
}

AxisScale time_scale(const ravix_plot_axes_t *axes, unsigned nsamp, const char *index_label) {
  if (axes == nullptr || axes->tsamp_s <= 0.0) return {0.0, 1.0, index_label};
  // The unit that makes the span of the plot at least 1.
  const double span = axes->tsamp_s * nsamp;
  // For example, 1000 samples of 64e-6 s span 0.064 s, so the unit is ms and the step 0.064.
  const double unit = span >= 1.0 ? 1.0 : span >= 1e-3 ? 1e-3 : 1e-6;
  const char *name = unit == 1.0 ? "s" : unit == 1e-3 ? "ms" : "\\gms";
  char label[96];
  if (axes->time0_s != 0.0)
    snprintf(label, sizeof label, "Time (%s) after %.9g s", name, axes->time0_s);
  else
    snprintf(label, sizeof label, "Time (%s)", name);
  return {0.0, axes->tsamp_s / unit, label};
}

// With origin 100 and step 2, tr[0] is 99, which puts the centre of cell 1 at 101 and its edges at
// 100 and 102.
std::array<float, 6> image_transform_of(const AxisScale &x, const AxisScale &y) {
  // cpgimag numbers cells from 1 and places their centres at tr[0] + tr[1] i.
  return {x.at(-0.5), static_cast<float>(x.step), 0.0f, y.at(-0.5), 0.0f, static_cast<float>(y.step)};
}

void set_viewport(const ravix_util_t *ctx) {
  if (ctx->plain)
    cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
  else
    cpgsvp(0.1f, 0.9f, 0.1f, 0.9f);
}

void install_heat_ramp() {
  static const float level[5] = {0.0f, 0.2f, 0.4f, 0.6f, 1.0f};
  static const float red[5] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f};
  static const float green[5] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  static const float blue[5] = {0.0f, 0.0f, 0.0f, 0.3f, 1.0f};
  cpgctab(level, red, green, blue, 5, 1.0f, 0.5f);
}

float scaled_value(float value, const ravix_util_t *ctx) {
  return (ctx->plot_log && value > 0.0f) ? std::log10(value) : value;
}

void draw_marker(float x, float y, const char *text) { cpgptxt(x, y, 0.0f, 0.5f, text); }

void draw_lock_markers(const ravix_util_t *ctx, float x, float y_no_lock, float y_unstable) {
  if (ctx->locked == 0) {
    cpgsch(6.0f);
    cpgslw(5);
    draw_marker(x, y_no_lock, "No Lock");
    cpgslw(1);
    cpgsch(1.0f);
  }
  // Not an else: with both flags 0 both texts are drawn, hence the two separate heights.
  if (ctx->lock_stable == 0) {
    cpgsch(5.0f);
    cpgslw(5);
    draw_marker(x, y_unstable, "Unstable Lock");
    cpgslw(1);
    cpgsch(1.0f);
  }
}

}  // namespace ravix_util
