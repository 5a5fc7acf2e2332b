// Preparation of an open PGPLOT device: unit conversion, image size in
// pixels and a white background.
#include "plotdev.h"
#include "ravix_util.h"

#include <cpgplot.h>

extern "C" void get_scale(int from_units, int to_units, float *width_factor, float *height_factor) {
  float x1, x2, y1, y2;
  cpgqvsz(from_units, &x1, &x2, &y1, &y2);
  const float from_width = x2, from_height = y2;
  cpgqvsz(to_units, &x1, &x2, &y1, &y2);
  *width_factor = x2 / from_width;
  *height_factor = y2 / from_height;
}

extern "C" void set_resolution(int width, int height) {
  const int pixels = 3, inches = 1;
  float sx, sy;
  get_scale(pixels, inches, &sx, &sy);
  const float w = static_cast<float>(width - 1) * sx;
  const float h = static_cast<float>(height - 1) * sy;
  cpgpap(w, h / w);
}

extern "C" void set_white_on_black(void) { plotdev::use_white_background(); }
