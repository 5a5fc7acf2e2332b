#include <cmath>

#include "graftel.h"

// Infinities and NaNs are passed over: one of them would otherwise stretch
// the range of a plot without end and leave the page blank.
extern "C" void compute_extremes(const float *a, int64_t end, int64_t first, float *max,
                                 float *min) {
  float high = -1.0e12f;
  float low = 1.0e12f;
  for (int64_t i = first; i < end; ++i) {
    if (!std::isfinite(a[i])) continue;
    if (a[i] > high) high = a[i];
    if (a[i] < low) low = a[i];
  }
  *max = high;
  *min = low;
}
