// Image plots of detected power: the waterfalls (time along y or x) and the
// matrix of delay signal-to-noise ratios between antennas.
#include "plot_common.h"

#include <algorithm>
#include <cpgplot.h>
#include <cstdio>

namespace {

// Both values are taken after scaling, so they are in log units when plot_log is set. The callers
// turn them into the colour range: low is max - 2 * mean and high is 2 * max.
struct Levels {
  float max;
  float mean;
};

// Rescales a rows x cols image in place and finds the upper level and the
// mean; column 0 is left out of the maximum when zap_dc is set but counts in
// the mean.
Levels scan_image(float *data, unsigned rows, unsigned cols, const ravix_util_t *ctx) {
  // The starting maximum is a floor: an image whose values all lie below 1, or below 0 in log
  // form, still reports the floor.
  Levels l{ctx->plot_log ? 0.0f : 1.0f, 0.0f};
  double sum = 0.0;
  // The 64-bit row index keeps i * cols from wrapping in 32 bits.
  for (uint64_t i = 0; i < rows; ++i) {
    for (unsigned j = 0; j < cols; ++j) {
      float &v = data[i * cols + j];
      v = ravix_util::scaled_value(v, ctx);
      if (!(ctx->zap_dc && j == 0)) l.max = std::max(l.max, v);
      sum += v;
    }
  }
  l.mean = static_cast<float>(sum / (static_cast<double>(rows) * cols));
  return l;
}

// Square-cell image of idim x jdim elements between the two levels.
void draw_image(const float *data, unsigned idim, unsigned jdim, float low, float high,
                const ravix_util::AxisScale &x, const ravix_util::AxisScale &y) {
  // PGPLOT varies the first index fastest, so idim must be the length of a contiguous run in data:
  // nchan for the vertical waterfall, nsamp for the other.
  const int i = static_cast<int>(idim), j = static_cast<int>(jdim);
  cpgimag(data, i, j, 1, i, 1, j, low, high, ravix_util::image_transform_of(x, y).data());
}

// Cell c of an image in channel or antenna numbers.
const ravix_util::AxisScale numbers = ravix_util::channel_scale(nullptr);

// Each form must hold exactly one int conversion, which takes module_id. A title longer than the
// buffer is cut.
void image_title(ravix_util::Title &title, const char *log_form, const char *linear_form,
                 const ravix_util_t *ctx) {
  snprintf(title.data(), title.size(), ctx->plot_log ? log_form : linear_form, ctx->module_id);
}

}  // namespace

extern "C" void ravix_plot_waterfall_vertical(float *power, unsigned nsamp, const ravix_util_t *ctx) {
  ravix_plot_waterfall_vertical_axes(power, nsamp, ctx, nullptr);
}

// power holds nsamp rows of nchan channels and is left holding the scaled values, so drawing the
// same array twice would scale it twice.
extern "C" void ravix_plot_waterfall_vertical_axes(float *power, unsigned nsamp, const ravix_util_t *ctx,
                                                   const ravix_plot_axes_t *axes) {
  const ravix_util::AxisScale x = ravix_util::channel_scale(axes);
  const ravix_util::AxisScale y = ravix_util::time_scale(axes, nsamp, "Time (samples)");
  cpgbbuf();
  cpgsci(1);
  ravix_util::Title title;
  image_title(title, "Waterfall: Log, Module %d", "Waterfall: Module %d", ctx);
  ravix_util::set_viewport(ctx);
  cpgswin(x.low(0, ctx->nchan), x.high(0, ctx->nchan), y.at(0), y.at(nsamp));
  cpglab(x.label.c_str(), y.label.c_str(), title.data());
  ravix_util::install_heat_ramp();
  cpgsci(1);

  const Levels l = scan_image(power, nsamp, ctx->nchan, ctx);
  // The fill waits until scan_image has returned, because the mean is already in scaled units and
  // would otherwise be scaled again.
  if (ctx->zap_dc)
    for (uint64_t t = 0; t < nsamp; ++t) power[t * ctx->nchan] = l.mean;
  // With a maximum of 10 and a mean of 2 the colours run from 6 to 20, which puts the brightest
  // cell 4/14 of the way up the ramp.
  draw_image(power, ctx->nchan, nsamp, l.max - 2.0f * l.mean, 2.0f * l.max, x, y);
  cpgebuf();
}

extern "C" void ravix_plot_delay_snrs(float *ratios, const ravix_util_t *ctx) {
  cpgbbuf();
  cpgsci(1);
  const auto nant = static_cast<float>(ctx->nant);
  ravix_util::set_viewport(ctx);
  cpgswin(0.0f, nant, 0.0f, nant);
  cpglab("Antenna", "Antenna", ctx->plot_log ? "SNR (log)" : "SNR");
  ravix_util::install_heat_ramp();
  cpgsci(1);

  // zap_dc acts here too: column 0 is then left out of the maximum, but no cell is replaced.
  const Levels l = scan_image(ratios, ctx->nant, ctx->nant, ctx);
  draw_image(ratios, ctx->nant, ctx->nant, l.max - 2.0f * l.mean, 2.0f * l.max, numbers, numbers);
  cpgebuf();
}

extern "C" void ravix_plot_waterfall(float *power, unsigned nsamp, const ravix_util_t *ctx) {
  ravix_plot_waterfall_axes(power, nsamp, ctx, nullptr);
}

// power holds nchan runs of nsamp times, the transpose of the vertical layout, so that time is the
// fast index and falls on x.
extern "C" void ravix_plot_waterfall_axes(float *power, unsigned nsamp, const ravix_util_t *ctx,
                                          const ravix_plot_axes_t *axes) {
  const ravix_util::AxisScale x = ravix_util::time_scale(axes, nsamp, "Time (samples)");
  const ravix_util::AxisScale y = ravix_util::channel_scale(axes);
  const float n = x.at(nsamp);
  const float low = y.low(0, ctx->nchan), high = y.high(0, ctx->nchan);
  cpgbbuf();
  cpgsci(1);
  // cpgenv starts a page, sets the window and draws the box in one call, so the labels have to
  // follow it. The plain branch sets viewport and window itself.
  if (ctx->plain) {
    cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
    cpgswin(0.0f, n, low, high);
    cpgbox("BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
  } else {
    ravix_util::Title title;
    image_title(title, "Waterfall: Log, Module %d", "Waterfall:, Module %d", ctx);
    cpgenv(0.0f, n, low, high, 0, 0);
    cpglab(x.label.c_str(), y.label.c_str(), title.data());
  }
  ravix_util::install_heat_ramp();
  cpgsci(1);

  // Channel 0 is left out of the levels when zap_dc is set, then filled with
  // the mean of the rest.
  float min = ctx->plot_log ? 7.0f : 1.0e7f, max = 0.0f;
  double sum = 0.0;
  uint64_t count = 0;
  for (unsigned c = 0; c < ctx->nchan; ++c) {
    for (uint64_t t = 0; t < nsamp; ++t) {
      float &v = power[c * uint64_t{nsamp} + t];
      v = ravix_util::scaled_value(v, ctx);
      // The skip comes after the scaling and before count, so with 4 channels of 100 samples the
      // mean divides by 300.
      if (ctx->zap_dc && c == 0) continue;
      ++count;
      sum += v;
      min = std::min(min, v);
      max = std::max(max, v);
    }
  }
  // Channel 0 is the first nsamp elements of the array, so one contiguous fill covers it.
  if (ctx->zap_dc) std::fill_n(power, nsamp, static_cast<float>(sum / static_cast<double>(count)));

  const float xc = x.at(nsamp / 2);
  const float height = high - low;
  // Equal limits leave no range to spread the colours over, so a text marker takes the place of
  // the image.
  if (min == max) {
    cpgsch(6.0f);
    cpgslw(5);
    ravix_util::draw_marker(xc, low + 0.25f * height, "All Data Zero");
    cpgsch(1.0f);
    cpgslw(1);
  } else {
    draw_image(power, nsamp, ctx->nchan, min, max, x, y);
  }
  // Drawn after the image, which would otherwise paint over the markers.
  ravix_util::draw_lock_markers(ctx, xc, low + 0.5f * height, low + 0.75f * height);
  cpgebuf();
}
