#include <cstdio>
#include <cstdlib>

#include "graftel.h"

namespace {

constexpr int kZoomStatus = 254;

// Truncates a zoom position (in samples or bins) toward zero and clamps it
// to [0, m]. The clamping is done before the conversion so that an open
// interval (an end of FLT_MAX) or a NaN never overflows the integer.
int64_t zoom_index(float position, int64_t m) {
  if (!(position > 0.0f)) return 0;
  if (position >= static_cast<float>(m)) return m;
  return static_cast<int64_t>(position);
}

// x[i] = (i + 1) * step, the product formed in double precision.
void fill_axis(float *x, int64_t m, float step) {
  for (int64_t i = 0; i < m; ++i) {
    x[i] = static_cast<float>(static_cast<double>(static_cast<float>(i + 1)) * step);
  }
}

}  // namespace

extern "C" void create_xaxis(const char *name, int plotnum, int64_t n, int64_t m,
                             int64_t *first, int64_t *end, float tmin, float tmax,
                             float fmin, float fmax, float freq0, float freq_step,
                             float tsamp, int nchan, float *x) {
  if (is_bandpass_name(name)) {
    for (int i = 0; i < nchan; ++i) x[i] = freq0 - static_cast<float>(i) * freq_step;
    *first = 0;
    *end = m;
    return;
  }
  if (is_timeseries_name(name)) {
    if (plotnum == 0) {
      fill_axis(x, m, tsamp);
      *first = zoom_index(tmin / tsamp, m);
      *end = zoom_index(tmax / tsamp, m);
      if (*first >= m) {
        std::printf(" Requested initial time %f sec is too high! \n ", tmin);
        std::exit(kZoomStatus);
      }
    } else if (plotnum == 1) {
      const float df = 1.0f / (static_cast<float>(transform_length(n)) * tsamp);
      fill_axis(x, m, df);
      *first = zoom_index(fmin / df, m);
      *end = zoom_index(fmax / df, m);
      if (*first >= m - 1) {
        std::printf(" Requested min frequency %f Hz is too high! \n ", fmin);
        std::exit(kZoomStatus);
      }
    }
    return;
  }
  std::printf(" Not a recognized file name!");
  std::printf(" Creating a standard X-axis array with %ld unitary values \n", static_cast<long>(m));
  for (int64_t i = 0; i < m; ++i) x[i] = static_cast<float>(i + 1);
}
