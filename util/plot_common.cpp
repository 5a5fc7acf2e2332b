#include "plot_common.h"

#include <cmath>
#include <cpgplot.h>

namespace ravix_util {

const float image_transform[6] = {-0.5f, 1.0f, 0.0f, -0.5f, 0.0f, 1.0f};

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
  if (ctx->lock_stable == 0) {
    cpgsch(5.0f);
    cpgslw(5);
    draw_marker(x, y_unstable, "Unstable Lock");
    cpgslw(1);
    cpgsch(1.0f);
  }
}

}  // namespace ravix_util
