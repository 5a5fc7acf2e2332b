// Drawing elements shared by the voltage plots.
#ifndef RAVIX_UTIL_PLOT_COMMON_H
#define RAVIX_UTIL_PLOT_COMMON_H

#include "ravix_util.h"

#include <array>

namespace ravix_util {

// Room for any title with two or three formatted 32-bit integers.
using Title = std::array<char, 96>;

// cpgimag transform: cell c (from 0) spans world c ... c + 1.
extern const float image_transform[6];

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
