#include <algorithm>
#include <cpgplot.h>

#include "graftel.h"

namespace {
// The plotting library strokes each cpgline call as one path, at a cost that
// grows faster than the path's length: a long curve is drawn in pieces that
// share their end points, which gives the same unbroken curve.
constexpr int64_t kLinePiece = 4096;
}  // namespace

// One curve, or in min/mean/max mode three curves from the triplets of y.
extern "C" void plotdat(const float *x, const float *y, int64_t npoints, int mmm) {
  if (npoints < 1) return;
  if (mmm == 0) {
    for (int64_t start = 0;; start += kLinePiece - 1) {
      const int64_t count = std::min(kLinePiece, npoints - start);
      cpgline(static_cast<int>(count), x + start, y + start);
      if (start + count >= npoints) return;
    }
  }
  for (int k = 0; k < 3; ++k) {
    cpgmove(x[0], y[k]);
    for (int64_t i = 1; i < npoints; ++i) cpgdraw(x[i], y[3 * i + k]);
  }
}
