#include <cmath>
#include <cpgplot.h>
#include <cstdio>

#include "graftel.h"
#include "plot_device.h"

namespace {

constexpr int kRed = 2;
constexpr int kGreenCyan = 10;
constexpr int kForeground = 1;

// The y range of both polarisations. In min/mean/max mode each x position
// holds a triplet, so the scan covers three values per position.
void y_range(const float *y0, const float *y1, int64_t first, int64_t end, int mmm,
             float *ymax, float *ymin) {
  const int64_t per_point = mmm != 0 ? 3 : 1;
  float max0, min0, max1, min1;
  compute_extremes(y0, end * per_point, first * per_point, &max0, &min0);
  compute_extremes(y1, end * per_point, first * per_point, &max1, &min1);
  *ymax = max0 > max1 ? max0 : max1;
  *ymin = min0 < min1 ? min0 : min1;
  // Curves without a single finite value leave the start values of
  // compute_extremes, the minimum above the maximum: nothing to scale to.
  if (*ymax < *ymin || std::fabs(static_cast<double>(*ymax - *ymin)) < 0.0001) {
    std::fprintf(stderr, "compute_extremes returned equal min/max values\n");
    *ymin = 0.0f;
    *ymax = 0.1f;
  }
}

void draw_frame(float xmin, float xmax, float ymin, float ymax, int box) {
  if (box != 0) {
    cpgenv(xmin, xmax, ymin, ymax, 0, 0);
    return;
  }
  cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
  cpgswin(xmin, xmax, ymin, ymax);
  cpgbox(" ", 0.0f, 0, " ", 0.0f, 0);
}

}  // namespace

extern "C" int plot_stream_1D(const float *x, const float *y0, const float *y1, int64_t first,
                              int64_t end, const char *device, const char *xlabel,
                              const char *ylabel, const char *title, int labels, int box,
                              int mmm, unsigned int width, unsigned int height) {
  float xmax, xmin, ymax, ymin;
  compute_extremes(x, end, first, &xmax, &xmin);
  y_range(y0, y1, first, end, mmm, &ymax, &ymin);
  float xmargin, ymargin;
  compute_margin(end - first, &xmargin, xmax, xmin);
  compute_margin(end - first, &ymargin, ymax, ymin);

  plotdev::Device plot;
  if (!graftel::open_device(device, width, height, plot)) return -2;
  draw_frame(xmin, xmax + xmargin, ymin, ymax + ymargin, box);
  if (labels != 0) cpglab(xlabel, ylabel, plotdev::literal_text(title).c_str());
  cpgsch(1.2f);
  cpgslw(2);
  cpgsci(kRed);
  plotdat(x, y0, end, mmm);
  cpgsci(kGreenCyan);
  plotdat(x, y1, end, mmm);
  cpgsci(kForeground);
  return graftel::close_device(plot) ? 0 : -3;
}
