#include <cpgplot.h>

#include "graftel.h"

// Sizes the view surface to width x height device pixels.
extern "C" void set_dimensions(unsigned int width, unsigned int height) {
  float inches_per_pixel_x = 0.0f;
  float inches_per_pixel_y = 0.0f;
  get_scale(Pixels, Inches, &inches_per_pixel_x, &inches_per_pixel_y);
  const float w = static_cast<float>(width) * inches_per_pixel_x;
  const float h = static_cast<float>(height) * inches_per_pixel_y;
  cpgpap(w, h / w);
}
