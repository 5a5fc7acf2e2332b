#include <cpgplot.h>

#include "graftel.h"

// Factors that turn a length in from-units into to-units, from the size of
// the view surface measured in both.
extern "C" void get_scale(int from_units, int to_units, float *xfactor, float *yfactor) {
  float unused = 0.0f;
  float from_x = 0.0f;
  float from_y = 0.0f;
  float to_x = 0.0f;
  float to_y = 0.0f;
  cpgqvsz(from_units, &unused, &from_x, &unused, &from_y);
  cpgqvsz(to_units, &unused, &to_x, &unused, &to_y);
  if (xfactor != nullptr) *xfactor = to_x / from_x;
  if (yfactor != nullptr) *yfactor = to_y / from_y;
}
