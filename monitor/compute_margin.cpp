#include "graftel.h"

// Extra room at the upper end of an axis: one step of evenly spaced values.
extern "C" void compute_margin(int64_t npoints, float *margin, float max, float min) {
  *margin = (max - min) / (static_cast<float>(npoints) - 1.0f);
}
