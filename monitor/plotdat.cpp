#include <algorithm>
#include <cmath>
#include <cpgplot.h>

#include "graftel.h"

namespace {

// The plotting library strokes each cpgline call as one path, at a cost that
// grows faster than the path's length: a long curve is drawn in pieces that
// share their end points, which gives the same unbroken curve. Every curve
// goes through cpgline: the installed library keeps only the first segment
// of a cpgmove/cpgdraw sequence.
constexpr int64_t kLinePiece = 4096;

// A curve of npoints points whose y values lie stride floats apart (3 for
// one member of min/mean/max triplets).
struct Curve {
  const float *x;
  const float *y;
  int64_t stride;
  int64_t npoints;

  float y_at(int64_t i) const { return y[i * stride]; }
  // An infinity or NaN has no place on the page; a path through one is
  // drawn wildly wrong by the library.
  bool drawable(int64_t i) const { return std::isfinite(x[i]) && std::isfinite(y_at(i)); }
};

// Points [begin, end) of the curve, at least two, as pieces of cpgline.
void draw_run(const Curve &curve, int64_t begin, int64_t end) {
  float gathered[kLinePiece];
  for (int64_t start = begin;; start += kLinePiece - 1) {
    const int64_t count = std::min(kLinePiece, end - start);
    const float *y = curve.y + start * curve.stride;
    if (curve.stride != 1) {
      for (int64_t i = 0; i < count; ++i) gathered[i] = curve.y_at(start + i);
      y = gathered;
    }
    cpgline(static_cast<int>(count), curve.x + start, y);
    if (start + count >= end) return;
  }
}

// The curve is broken where a point cannot be drawn; the runs of drawable
// points between the breaks are drawn, a lone point as a dot.
void draw_curve(const Curve &curve) {
  int64_t i = 0;
  while (i < curve.npoints) {
    while (i < curve.npoints && !curve.drawable(i)) ++i;
    int64_t end = i;
    while (end < curve.npoints && curve.drawable(end)) ++end;
    if (end - i == 1) cpgpt1(curve.x[i], curve.y_at(i), -1);
    if (end - i >= 2) draw_run(curve, i, end);
    i = end;
  }
}

}  // namespace

// One curve, or in min/mean/max mode three curves from the triplets of y.
extern "C" void plotdat(const float *x, const float *y, int64_t npoints, int mmm) {
  if (mmm == 0) {
    draw_curve({x, y, 1, npoints});
    return;
  }
  for (int k = 0; k < 3; ++k) draw_curve({x, y + k, 3, npoints});
}
