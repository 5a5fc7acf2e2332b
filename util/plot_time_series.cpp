// Complex time series of one channel of one antenna, with its statistics and
// a warning when the real and imaginary means disagree.
#include "plot_common.h"

#include <cmath>
#include <cpgplot.h>
#include <cstdio>
#include <vector>

namespace {

// min and max are limits for the plot window, not bare extremes: they take in zero as well as the
// data. all_zero holds until a non-zero value clears it.
struct SeriesStats {
  float min, max;
  bool all_zero = true;
  float mean_re, mean_im, rms_re, rms_im, err_re, err_im, power;
};

// Sum of squared deviations, rounded to single precision after every step.
float squared_deviation(const std::vector<float> &v, float mean) {
  float sum = 0.0f;
  for (float value : v) {
    // The difference is formed in single precision; only the square and the addition are done in
    // double before rounding back.
    const double d = value - mean;
    sum = static_cast<float>(sum + d * d);
  }
  return sum;
}

// One pass gathers sums, squares and limits, and squared_deviation makes a second one because it
// needs the finished means. re and im must have the same length and must not be empty, since that
// length divides the sums.
SeriesStats compute_stats(const std::vector<float> &re, const std::vector<float> &im,
                          const ravix_util_t *ctx) {
  SeriesStats s;
  // ymin and ymax serve only as switches here: a non-zero value starts the limit just outside the
  // 8-bit range, and the loop can only widen it.
  s.min = ctx->ymin != 0.0f ? -129.0f : 0.0f;
  s.max = ctx->ymax != 0.0f ? 129.0f : 0.0f;
  float sum_re = 0, sum_im = 0, sq_re = 0, sq_im = 0;
  for (size_t i = 0; i < re.size(); ++i) {
    sum_re += re[i];
    sum_im += im[i];
    sq_re += re[i] * re[i];
    sq_im += im[i] * im[i];
    s.min = std::fmin(s.min, std::fmin(re[i], im[i]));
    s.max = std::fmax(s.max, std::fmax(re[i], im[i]));
    if (re[i] != 0.0f || im[i] != 0.0f) s.all_zero = false;
  }
  const auto n = static_cast<float>(re.size());
  s.mean_re = sum_re / n;
  s.mean_im = sum_im / n;
  s.rms_re = std::sqrt(sq_re / n);
  s.rms_im = std::sqrt(sq_im / n);
  // power adds the two variances, so a constant offset drops out, while the rms values are taken
  // about zero and keep it. For re {3, 5} and im {0, 0} the mean is 4, power is (1 + 1) / 2 = 1
  // and rms_re is sqrt(34 / 2) = 4.12.
  s.power = (squared_deviation(re, s.mean_re) + squared_deviation(im, s.mean_im)) / n;
  const double root_n = std::sqrt(static_cast<double>(n));
  s.err_re = static_cast<float>(s.rms_re / root_n);
  s.err_im = static_cast<float>(s.rms_im / root_n);
  return s;
}

// disp counts character heights outward from the top edge, so negative values put the text inside
// the viewport. The callers pass different ones to keep the two lines apart.
void draw_component(int colour, float disp, const char *name, float mean, float err, unsigned nsamp,
                    const float *x, const float *y) {
  char text[64];
  snprintf(text, sizeof text, "%s: mean %5.2f error %6.2f", name, mean, err);
  cpgsci(colour);
  cpgmtxt("T", disp, 0.0f, 0.0f, text);
  // Symbol -1 is a dot as wide as the current line, hence the wider line while the points are
  // drawn.
  cpgslw(5);
  cpgpt(static_cast<int>(nsamp), x, y, -1);
  cpgslw(1);
}

// Character size, font and line width are put back at the end, because PGPLOT keeps them for
// whatever is drawn next.
void draw_power(const SeriesStats &s, const ravix_util_t *ctx) {
  char text[64];
  snprintf(text, sizeof text, "Power: %6.1f", s.power);
  cpgsch(ctx->plain ? 7.0f : 2.0f);
  cpgscf(2);
  cpgsci(1);
  cpgslw(3);
  cpgmtxt("B", -0.2f, 0.05f, 0.0f, text);
  cpgslw(1);
  cpgsch(1.0f);
  cpgscf(1);
}

void draw_mean_warning(const SeriesStats &s) {
  const float err = s.rms_re > s.rms_im ? s.err_re : s.err_im;
  // The negated test also returns on NaN, which an all-zero series gives as 0 / 0. Means of 1.0
  // and 0.2 with an error of 0.1 give 8, and the warning is drawn.
  if (!(std::fabs(s.mean_re - s.mean_im) / err > 5.0f)) return;
  cpgsch(2.0f);
  cpgsci(2);
  cpgslw(5);
  cpgscf(2);
  cpgmtxt("T", -10.0f, 0.0f, 0.0f, "Difference worse than 5 sigma!");
  cpgsch(1.0f);
  cpgsci(1);
  cpgslw(1);
  cpgscf(1);
}

}  // namespace

extern "C" void ravix_plot_time_series(const float *series, int channel, unsigned nsamp,
                                       const ravix_util_t *ctx) {
  ravix_plot_time_series_axes(series, channel, nsamp, ctx, nullptr);
}

extern "C" void ravix_plot_time_series_axes(const float *series, int channel, unsigned nsamp,
                                            const ravix_util_t *ctx, const ravix_plot_axes_t *axes) {
  const ravix_util::AxisScale time = ravix_util::time_scale(axes, nsamp, "Time");
  std::vector<float> x(nsamp), re(nsamp), im(nsamp);
  for (unsigned i = 0; i < nsamp; ++i) {
    x[i] = time.at(i);
    re[i] = series[2 * i];
    im[i] = series[2 * i + 1];
  }
  // The window limits below come from these statistics, so they are computed before anything is
  // drawn.
  const SeriesStats s = compute_stats(re, im, ctx);
  const float n = time.at(nsamp);

  cpgbbuf();
  cpgsci(1);
  cpgslw(1);
  if (ctx->plain) {
    cpgpage();
    cpgswin(0.0f, n, s.min, s.max);
    cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
    cpgbox("BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
  } else {
    ravix_util::Title title;
    snprintf(title.data(), title.size(), "Complex Timeseries for Channel %d, Module %u", channel,
             static_cast<unsigned>(ctx->module_id));
    // The margin of 1 keeps the window open for a flat series: limits 0 and 0 become -1 and 1.
    cpgenv(0.0f, n, s.min - 1.0f, s.max + 1.0f, 0, 0);
    cpglab(time.label.c_str(), "Voltage", title.data());
  }
  draw_component(2, -2.5f, "Real", s.mean_re, s.err_re, nsamp, x.data(), re.data());
  draw_component(3, -3.5f, "Imag", s.mean_im, s.err_im, nsamp, x.data(), im.data());
  draw_power(s, ctx);
  draw_mean_warning(s);

  cpgsci(1);
  const float range = s.max - s.min;
  const float xc = time.at(nsamp / 2);
  // This marker sits a quarter of the way up and the lock markers at half and three quarters, so
  // they can appear together.
  if (s.all_zero) {
    cpgsch(6.0f);
    cpgslw(5);
    ravix_util::draw_marker(xc, s.min + 0.25f * range, "All Data Zero");
    cpgsch(1.0f);
    cpgslw(1);
  }
  ravix_util::draw_lock_markers(ctx, xc, s.min + 0.5f * range, s.min + 0.75f * range);
  cpgebuf();
}
