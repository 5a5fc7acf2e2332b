#include <cpgplot.h>
#include <cstdio>
#include <vector>

#include "graftel.h"
#include "plot_device.h"

// Grey-scale image of an nx x ny array (x fastest), normalised in place;
// optionally the first row drawn over it as a curve.
extern "C" int plot_stream_2D(float *array, int nx, int ny, int overlay, const char *device,
                              const char *xlabel, float norm_divisor, const char *ylabel,
                              const char *title) {
  const int64_t count = static_cast<int64_t>(nx) * ny;
  for (int64_t i = 0; i < count; ++i) array[i] /= norm_divisor;

  float max, min;
  compute_extremes(array, count, 0, &max, &min);
  if (max == min) {
    std::fprintf(stderr, "compute_extremes returned equal min/max values\n");
    min = 0.0f;
    max = 0.1f;
  }

  plotdev::Device plot;
  if (!graftel::open_device(device, 0, 0, plot)) return -2;
  cpgenv(0.0f, static_cast<float>(nx), 0.0f, static_cast<float>(ny), 0, 0);
  cpgslw(4);
  cpgsch(1.2f);
  cpglab(xlabel, ylabel, plotdev::literal_text(title).c_str());
  // Element (i, j), counted from 1, is centred at (i - 0.5, j - 0.5).
  const float transform[6] = {-0.5f, 1.0f, 0.0f, -0.5f, 0.0f, 1.0f};
  cpggray(array, nx, ny, 1, nx, 1, ny, 0.5f * max, min, transform);
  if (overlay != 0 && nx > 1) {
    std::vector<float> positions(static_cast<size_t>(nx));
    for (int i = 0; i < nx; ++i) positions[i] = static_cast<float>(i) - 1.0f;
    cpgslw(2);
    cpgline(nx - 1, positions.data(), array);
  }
  return graftel::close_device(plot) ? 0 : -3;
}
