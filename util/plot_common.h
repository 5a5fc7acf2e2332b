// Drawing elements shared by the voltage plots.
#ifndef RAVIX_UTIL_PLOT_COMMON_H
#define RAVIX_UTIL_PLOT_COMMON_H

#include "ravix_util.h"

#include <algorithm>
#include <array>
#include <string>

namespace ravix_util {

// Room for any title with two or three formatted 32-bit integers.
using Title = std::array<char, 96>;

// World coordinate of index i (a channel or a time sample) along an axis:
// origin + i * step, with the axis' label.
struct AxisScale {
  double origin, step;
  std::string label;
  float at(double i) const { return static_cast<float>(origin + i * step); }
  // The world range of indices first ... last, lower end first.
  float low(double first, double last) const { return std::min(at(first), at(last)); }
  float high(double first, double last) const { return std::max(at(first), at(last)); }
};

// Channels in MHz when axes give a channel bandwidth, else channel numbers.
AxisScale channel_scale(const ravix_plot_axes_t *axes);

// Time samples in seconds (or ms, us) after the first when axes give a
// sample time, else sample numbers labelled index_label.
AxisScale time_scale(const ravix_plot_axes_t *axes, unsigned nsamp, const char *index_label);

// cpgimag transform of an image whose cell (i, j) from 0 spans x.at(i) ...
// x.at(i + 1) and y.at(j) ... y.at(j + 1).
std::array<float, 6> image_transform_of(const AxisScale &x, const AxisScale &y);

// Whole view surface when plain, else a margin of a tenth on every side.
void set_viewport(const ravix_util_t *ctx);

// The black - red - yellow - white colour ramp of the image plots.
void install_heat_ramp();

// log10 of a positive value when the log scale is on; other values unchanged.
float scaled_value(float value, const ravix_util_t *ctx);

// Text horizontally centred on x.
void draw_marker(float x, float y, const char *text);

// "No Lock" and "Unstable Lock" markers from the caller's lock flags.
void draw_lock_markers(const ravix_util_t *ctx, float x, float y_no_lock, float y_unstable);

}  // namespace ravix_util

#endif
