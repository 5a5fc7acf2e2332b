#include <cpgplot.h>

#include "graftel.h"

// One curve, or in min/mean/max mode three curves from the triplets of y.
extern "C" void plotdat(const float *x, const float *y, int64_t npoints, int mmm) {
  if (npoints < 1) return;
  if (mmm == 0) {
    cpgline(static_cast<int>(npoints), x, y);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    cpgmove(x[0], y[k]);
    for (int64_t i = 1; i < npoints; ++i) cpgdraw(x[i], y[3 * i + k]);
  }
}
