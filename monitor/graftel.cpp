// graftel: draws the bandpass or time series of one or two monitor files
// (one per polarisation) and, for a time series, its whitened power
// spectrum, on a PGPLOT device (PNG files by default).
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Polarisations {
  std::vector<float> pol0;
  std::vector<float> pol1;  // a copy of pol0 when only one file is given
  int64_t n;
};

Polarisations load_polarisations(const plot_settings &settings) {
  Polarisations data;
  data.pol0 = load_series(settings.filename0);
  data.pol1 = settings.filename1[0] != '\0' ? load_series(settings.filename1) : data.pol0;
  if (data.pol0.size() != data.pol1.size()) {
    std::printf(" %s and %s differ in length: plotting the first %zu values of each \n",
                settings.filename0, settings.filename1,
                std::min(data.pol0.size(), data.pol1.size()));
  }
  data.n = static_cast<int64_t>(std::min(data.pol0.size(), data.pol1.size()));
  if (data.n < 2) fail(" %s holds fewer than 2 values: nothing to plot \n", settings.filename0);
  return data;
}

struct PlotText {
  const char *xlabel;
  const char *ylabel;
  const char *suffix;  // names the plot file of a plot other than the data plot
};

struct Curves {
  std::vector<float> pol0;
  std::vector<float> pol1;
  int64_t count;
};

// Runs the analysis of one plot on fresh copies of both polarisations
// (the analysis works on its input in place).
Curves analyse(const plot_settings &settings, const Polarisations &data, int plotnum,
               size_t output_size) {
  Curves curves{std::vector<float>(output_size), std::vector<float>(output_size), 0};
  std::vector<float> input0 = data.pol0;
  std::vector<float> input1 = data.pol1;
  int64_t count1 = 0;
  work_on_data(settings.filename0, input0.data(), curves.pol0.data(), data.n, &curves.count,
               plotnum, kSamplingTime, kNormDivisor, kAnalysisMode, settings.dolog, settings.mmm);
  work_on_data(settings.filename0, input1.data(), curves.pol1.data(), data.n, &count1, plotnum,
               kSamplingTime, kNormDivisor, kAnalysisMode, settings.dolog, settings.mmm);
  return curves;
}

void draw(const plot_settings &settings, const Curves &curves, int plotnum, float axis_step,
          int64_t n, int mmm, const PlotText &text) {
  const char *name = settings.filename0;
  if (curves.count < 2) {
    std::printf(" Fewer than 2 points for plot %d of %s: not plotted \n", plotnum, name);
    return;
  }
  std::vector<float> x(static_cast<size_t>(curves.count));
  int64_t first = 0;
  int64_t end = curves.count;
  create_xaxis(name, plotnum, n, curves.count, &first, &end, settings.tmin, settings.tmax,
               settings.fmin, settings.fmax, kFirstChannelFrequency, kChannelStep, axis_step,
               static_cast<int>(curves.count), x.data());
  if (end - first < 2) {
    // One point or none spans no axis: the frame would have no extent.
    std::printf(" The zoom selects fewer than 2 points of %s: nothing to plot \n", name);
    std::exit(kZoomStatus);
  }

  std::string device(std::strlen(name) + std::strlen(text.suffix) + 2 * std::strlen(settings.device) + 8,
                     '\0');
  create_outputname(name, settings.device, device.data(), plotnum, text.suffix);
  if (plot_stream_1D(x.data(), curves.pol0.data(), curves.pol1.data(), first, end, device.c_str(),
                     text.xlabel, text.ylabel, name, settings.labels, settings.box, mmm,
                     settings.width, settings.height) != 0) {
    fail(" Could not open the plot device %s \n", device.c_str());
  }
}

void plot_data(const plot_settings &settings, const Polarisations &data, const PlotText &text) {
  const Curves curves = analyse(settings, data, 0, static_cast<size_t>(data.n));
  // The analysis returns fewer values than it was given only when it has
  // condensed the series into min/mean/max triplets of whole blocks.
  const bool condensed = curves.count != data.n;
  const float axis_step = condensed ? kSamplingTime * kMmmBlock : kSamplingTime;
  draw(settings, curves, 0, axis_step, data.n, condensed ? 1 : 0, text);
}

void plot_spectrum(const plot_settings &settings, const Polarisations &data) {
  const size_t bins = std::max<uint64_t>(transform_length(data.n) / 2, 1);
  const Curves curves = analyse(settings, data, 1, bins);
  const PlotText text{"Frequency (Hz)",
                      settings.dolog ? "log\\d10\\u(Whitened power)" : "Whitened power", "fft"};
  draw(settings, curves, 1, kSamplingTime, data.n, 0, text);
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

  const Polarisations data = load_polarisations(settings);
  const char *name = settings.filename0;
  const char *power = settings.dolog ? "ln(Power)" : "Power";
  if (is_bandpass_name(name)) {
    plot_data(settings, data, {"Frequency (MHz)", power, ""});
  } else if (is_timeseries_name(name)) {
    plot_data(settings, data, {"Time (s)", power, ""});
    plot_spectrum(settings, data);
  } else {
    plot_data(settings, data, {"Sample", "Value", ""});
  }
  return 0;
}
