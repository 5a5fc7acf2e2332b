// graftel: draws the bandpass or time series of one or two monitor files
// (one per polarisation) and, for a time series, its whitened power
// spectrum, on a PGPLOT device (PNG files by default).
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graftel.h"

namespace {

// Sampling time of the time-series monitor files.
constexpr float kSamplingTime = 64.0e-6f;  // s
// Bandpass channels: channel 0 at the top of the band, descending.
constexpr float kFirstChannelFrequency = 1452.0f;  // MHz
constexpr float kChannelStep = 0.03125f;           // MHz
// Values of the data plot are divided by this.
constexpr float kNormDivisor = 1.0f;
constexpr const char *kAnalysisMode = "fft";
// Condensed time series: one (min, mean, max) triplet per block of samples.
constexpr int64_t kMmmBlock = 512;
constexpr int kErrorStatus = 255;
constexpr int kZoomStatus = 254;

[[noreturn]] void fail(const char *message, const char *subject) {
  std::printf(message, subject);
  std::exit(kErrorStatus);
}

// Reads a whole monitor file straight into the array that the analysis
// then works on in place.
std::vector<float> load_series(const char *path) {
  struct stat info;
  if (stat(path, &info) != 0) fail(" Error opening %s for reading  \n", path);
  const auto capacity = static_cast<uint64_t>(info.st_size) / sizeof(float);
  if (capacity > static_cast<uint64_t>(INT_MAX)) fail(" File %s holds too many values \n", path);
  std::vector<float> values(capacity);
  uint64_t nread = 0;
  read_stream(static_cast<int>(capacity), path, values.data(), &nread);
  values.resize(nread);
  return values;
}

// Reads the first n values of a file again, over what an analysis left.
void reload_series(const char *path, std::vector<float> &values, int64_t n) {
  uint64_t nread = 0;
  read_stream(static_cast<int>(n), path, values.data(), &nread);
  if (nread != static_cast<uint64_t>(n)) fail(" %s became shorter while it was plotted \n", path);
}

struct Polarisations {
  std::vector<float> pol0;
  std::vector<float> pol1;  // empty when one file is given: both curves show pol0
  int64_t n;
  int64_t left_out;  // values that cannot be drawn or summed
};

// Values that are left out of the plots: infinities and NaNs, and with
// -log the negative values, whose logarithm is a NaN.
int64_t count_left_out(const std::vector<float> &values, int64_t n, int dolog) {
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (!std::isfinite(values[i]) || (dolog == 1 && values[i] < 0.0f)) ++count;
  }
  return count;
}

Polarisations load_polarisations(const plot_settings &settings) {
  Polarisations data;
  data.pol0 = load_series(settings.filename0);
  if (settings.filename1[0] != '\0') data.pol1 = load_series(settings.filename1);
  const size_t length1 = data.pol1.empty() ? data.pol0.size() : data.pol1.size();
  if (data.pol0.size() != length1) {
    std::printf(" %s and %s differ in length: plotting the first %zu values of each \n",
                settings.filename0, settings.filename1, std::min(data.pol0.size(), length1));
  }
  data.n = static_cast<int64_t>(std::min(data.pol0.size(), length1));
  if (data.n < 2) fail(" %s holds fewer than 2 values: nothing to plot \n", settings.filename0);
  data.left_out = count_left_out(data.pol0, data.n, settings.dolog);
  if (!data.pol1.empty()) data.left_out += count_left_out(data.pol1, data.n, settings.dolog);
  return data;
}

struct PlotText {
  const char *xlabel;
  const char *ylabel;
  const char *suffix;  // names the plot file of a plot other than the data plot
};

// Runs the analysis of one plot in place on each polarisation's array (once
// when both curves show one file); returns the number of values to plot.
int64_t analyse(const plot_settings &settings, Polarisations &data, int plotnum) {
  int64_t count = 0;
  for (std::vector<float> *pol : {&data.pol0, &data.pol1}) {
    if (pol->empty()) continue;
    work_on_data(settings.filename0, pol->data(), pol->data(), data.n, &count, plotnum,
                 kSamplingTime, kNormDivisor, kAnalysisMode, settings.dolog, settings.mmm);
  }
  return count;
}

std::string plot_name(const plot_settings &settings, int plotnum, const char *suffix) {
  std::string name(std::strlen(settings.filename0) + std::strlen(suffix) +
                       2 * std::strlen(settings.device) + 8,
                   '\0');
  create_outputname(settings.filename0, settings.device, name.data(), plotnum, suffix);
  name.resize(std::strlen(name.c_str()));
  return name;
}

// A data file named like its own plot (levels.png, mon.ts.png) would be
// replaced by the drawing: nothing is drawn then.
void refuse_plot_over_input(const plot_settings &settings, int plotnum, const char *suffix) {
  const std::string plot = plot_name(settings, plotnum, suffix);
  for (const char *input : {settings.filename0, settings.filename1}) {
    if (input[0] != '\0' && plot_overwrites(plot.c_str(), settings.device, input)) {
      fail(" The plot would be written over its input file %s: nothing plotted \n", input);
    }
  }
}

std::string title_of(const char *name, int64_t left_out) {
  std::string title = name;
  if (left_out > 0) {
    title += ": " + std::to_string(left_out) +
             (left_out == 1 ? " non-finite value left out" : " non-finite values left out");
  }
  return title;
}

void draw(const plot_settings &settings, const Polarisations &data, int64_t count, int plotnum,
          float axis_step, int mmm, const PlotText &text) {
  const char *name = settings.filename0;
  if (count < 2) {
    std::printf(" Fewer than 2 points for plot %d of %s: not plotted \n", plotnum, name);
    return;
  }
  std::vector<float> x(static_cast<size_t>(count));
  int64_t first = 0;
  int64_t end = count;
  create_xaxis(name, plotnum, data.n, count, &first, &end, settings.tmin, settings.tmax,
               settings.fmin, settings.fmax, kFirstChannelFrequency, kChannelStep, axis_step,
               static_cast<int>(count), x.data());
  if (end - first < 2) {
    // One point or none spans no axis: the frame would have no extent.
    std::printf(" The zoom selects fewer than 2 points of %s: nothing to plot \n", name);
    std::exit(kZoomStatus);
  }

  const std::string device = plot_name(settings, plotnum, text.suffix);
  const float *y1 = data.pol1.empty() ? data.pol0.data() : data.pol1.data();
  if (plot_stream_1D(x.data(), data.pol0.data(), y1, first, end, device.c_str(), text.xlabel,
                     text.ylabel, title_of(name, data.left_out).c_str(), settings.labels,
                     settings.box, mmm, settings.width, settings.height) != 0) {
    fail(" Could not draw the plot %s \n", device.c_str());
  }
}

void plot_data(const plot_settings &settings, Polarisations &data, const PlotText &text) {
  const int64_t count = analyse(settings, data, 0);
  // The analysis returns fewer values than it was given only when it has
  // condensed the series into min/mean/max triplets of whole blocks.
  const bool condensed = count != data.n;
  const float axis_step = condensed ? kSamplingTime * kMmmBlock : kSamplingTime;
  draw(settings, data, count, 0, axis_step, condensed ? 1 : 0, text);
}

// The data plot has used the values up, so they are read again: keeping a
// copy of every file for the spectrum would double the memory of the run.
void plot_spectrum(const plot_settings &settings, Polarisations &data) {
  reload_series(settings.filename0, data.pol0, data.n);
  if (!data.pol1.empty()) reload_series(settings.filename1, data.pol1, data.n);
  const int64_t count = analyse(settings, data, 1);
  const PlotText text{"Frequency (Hz)",
                      settings.dolog ? "log\\d10\\u(Whitened power)" : "Whitened power", "fft"};
  draw(settings, data, count, 1, kSamplingTime, 0, text);
}

void plot_all(const plot_settings &settings) {
  const char *name = settings.filename0;
  const bool timeseries = !is_bandpass_name(name) && is_timeseries_name(name);
  refuse_plot_over_input(settings, 0, "");
  if (timeseries) refuse_plot_over_input(settings, 1, "fft");

  Polarisations data = load_polarisations(settings);
  const char *power = settings.dolog ? "ln(Power)" : "Power";
  if (is_bandpass_name(name)) {
    plot_data(settings, data, {"Frequency (MHz)", power, ""});
  } else if (timeseries) {
    plot_data(settings, data, {"Time (s)", power, ""});
    plot_spectrum(settings, data);
  } else {
    plot_data(settings, data, {"Sample", "Value", ""});
  }
}

}  // namespace

int main(int argc, char **argv) {
  static plot_settings settings;  // large: kept off the stack
  settings.tmin = 0.0f;
  settings.tmax = FLT_MAX;
  settings.fmin = 0.0f;
  settings.fmax = FLT_MAX;
  settings.dolog = 0;
  settings.labels = 1;
  settings.box = 1;
  settings.mmm = 0;
  settings.width = 0;
  settings.height = 0;
  get_commandline(argc, argv, &settings);
  try {
    plot_all(settings);
  } catch (const std::bad_alloc &) {
    fail(" Not enough memory to plot %s \n", settings.filename0);
  }
  return 0;
}
