/*
 * Draws a run's voltages, calibration and folded profiles into PNG files under one folder of the
 * run. The data are first brought into the shape a plot expects, by picking out one antenna or
 * channel, summing power over windows or scaling a profile, and then drawn by a callback that
 * draw_png runs on a page of its own. A plot that fails becomes a problem in the run record and
 * the next ones are still drawn. The folder is created before the first page is opened, since the
 * pages are written into it.
 */
#include "diagnostic_plots.h"

#include <cpgplot.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "plot_driver.h"
#include "plotdev.h"
#include "ravix_util.h"

namespace pipeline {

namespace {

constexpr const char *kFolder = "plots";
constexpr uint32_t kHistogramBins = 64;
constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

ravix_util_t plot_context(const ObservationSize &size) {
  return ravix_util::plot_context(size.nchan, size.nant, kHistogramBins);
}

// The plots of voltages read antenna 0's alone (TF, one signal).
ravix_util_t voltage_context(const ObservationSize &size) {
  return ravix_util::plot_context(size.nchan, 1, kHistogramBins);
}

// Opens a PNG page, lets `draw` plot on it and closes it; the file is
// listed when it was written whole, and is a problem of the run otherwise.
void draw_png(const std::string &name, RunRecord &record, const std::function<void()> &draw) {
  // The record keeps the path relative to the run, while the device gets the full one. The "/png"
  // at its end is PGPLOT's device type, not part of the file's name.
  const std::string relative = std::string(kFolder) + "/" + name;
  const plotdev::PlotRequest request{record.path(relative) + "/png", kWidth, kHeight, plotdev::Background::white};
  plotdev::Device device;
  const std::string error = ravix_util::draw_plot(request, draw, device);
  if (error.empty()) record.add_file(relative);
  else record.problems.push_back(error);
}

// Rows of the waterfalls: one per excision window.
uint64_t waterfall_rows(const ObservationSize &size) { return size.samples_per_signal() / Processing::kSkWindow; }

// Delay signal-to-noise ratio of every antenna pair, symmetric, zero diagonal.
std::vector<float> snr_matrix(const ObservationSize &size, const CalibrationResult &cal) {
  std::vector<float> m(uint64_t{size.nant} * size.nant, 0.0f);
  for (size_t k = 0; k < cal.baselines.size(); ++k) {
    // A NaN or infinite ratio is drawn as zero, like the diagonal, so that it cannot upset the
    // plot's scale.
    const auto snr = static_cast<float>(std::isfinite(cal.baseline_snrs[k]) ? cal.baseline_snrs[k] : 0.0);
    // Both halves are filled from the one entry per pair: with 3 antennas, pair (0, 2) sets
    // elements 2 and 6.
    m[cal.baselines[k].ant_a * size.nant + cal.baselines[k].ant_b] = snr;
    m[cal.baselines[k].ant_b * size.nant + cal.baselines[k].ant_a] = snr;
  }
  return m;
}

// A profile in units of its robust deviation above its median, as the
// signal-to-noise ratio measures it.
std::vector<float> standardised(const std::vector<double> &bins) {
  // Needs at least one bin. The one array serves twice, first for the median and then for the
  // deviations from it. For bins {1, 2, 3, 10} the median is taken as 3, the upper middle value;
  // the deviations sort to {0, 1, 2, 7}, sigma is 1.4826 * 2 = 2.97, and the last bin becomes 7 /
  // 2.97 = 2.36.
  std::vector<double> sorted = bins;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double &v : sorted) v = std::abs(v - median);
  std::sort(sorted.begin(), sorted.end());
  // The factor 1.4826 makes the median absolute deviation equal the standard deviation for
  // Gaussian noise, while a narrow pulse hardly moves it.
  const double sigma = 1.4826 * sorted[sorted.size() / 2];
  std::vector<float> out;
  // Sigma is zero when more than half of the bins are equal; the profile is then drawn flat
  // instead of dividing by zero.
  for (double v : bins) out.push_back(static_cast<float>(sigma > 0.0 ? (v - median) / sigma : 0.0));
  return out;
}

// One profile as a line through the bins' centres, in a colour.
void draw_profile(const std::vector<float> &values, int colour) {
  std::vector<float> phase;
  for (size_t b = 0; b < values.size(); ++b) phase.push_back((static_cast<float>(b) + 0.5f) / values.size());
  // PGPLOT keeps colour and line width until they are changed, so both are set back to 1 below for
  // whatever is drawn next.
  cpgsci(colour);
  cpgslw(3);
  cpgline(static_cast<int>(values.size()), phase.data(), values.data());
  cpgslw(1);
  cpgsci(1);
}

// The label is borrowed: its text must live until the plot has been drawn.
struct ProfileCurve {
  std::vector<float> values;  // standardised
  int colour;
  const char *label;
};

// Profiles in one frame, the first labelled above its left corner, the
// second above its right corner.
void draw_profile_plot(const std::string &name, const char *title, const std::vector<ProfileCurve> &curves,
                       RunRecord &record) {
  // Starting from zero keeps the median level in the frame even if the curves lie wholly on one
  // side of it.
  float low = 0.0f;
  float high = 0.0f;
  for (const ProfileCurve &c : curves) {
    low = std::min(low, *std::min_element(c.values.begin(), c.values.end()));
    high = std::max(high, *std::max_element(c.values.begin(), c.values.end()));
  }
  // The added 1 keeps the window open for flat curves: with low and high both 0 it runs from -1 to
  // 1, where PGPLOT would refuse one of no height.
  const float margin = 0.05f * (high - low) + 1.0f;
  draw_png(name, record, [&] {
    cpgsvp(0.1f, 0.95f, 0.12f, 0.88f);
    cpgswin(0.0f, 1.0f, low - margin, high + margin);
    cpgbox("BCNST", 0.0f, 0, "BCNST", 0.0f, 0);
    cpglab("Pulse phase (turns)", "Power above median (robust sigma)", title);
    for (size_t i = 0; i < curves.size(); ++i) {
      draw_profile(curves[i].values, curves[i].colour);
      // Used both as the position along the edge and as the justification, so the first label
      // starts at the left corner and the second ends at the right one.
      const float side = i == 0 ? 0.0f : 1.0f;
      cpgsci(curves[i].colour);
      cpgmtxt("T", 0.5f, side, side, curves[i].label);
    }
    cpgsci(1);
  });
}

}  // namespace

std::vector<int8_t> antenna_voltages(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t ant) {
  const uint64_t frames = uint64_t{size.nchan} * size.samples_per_signal();
  std::vector<int8_t> tf(2 * frames);
  // Here i counts channels within samples. With 4 antennas, antenna 1 at i = 2 is complex value 9,
  // bytes 18 and 19.
  for (uint64_t i = 0; i < frames; ++i) {
    tf[2 * i] = tfs[2 * (i * size.nant + ant)];
    tf[2 * i + 1] = tfs[2 * (i * size.nant + ant) + 1];
  }
  return tf;
}

std::vector<float> antenna_waterfall(const ObservationSize &size, const std::vector<int8_t> &antenna0) {
  return ravix_util::summed_spectra(antenna0.data(), waterfall_rows(size), Processing::kSkWindow,
                                    voltage_context(size));
}

std::vector<float> excised_waterfall(const ObservationSize &size, const std::vector<float> &waterfall,
                                     const CalibrationResult &cal) {
  std::vector<float> out = waterfall;
  // The flags have channel slowest, then antenna, then window, while the waterfall has window
  // slowest. With 4 antennas, 10 windows and 8 channels, channel 2 in window 3 is flag 83 for
  // antenna 0 and element 26 of the waterfall.
  for (uint32_t f = 0; f < size.nchan; ++f)
    for (uint64_t w = 0; w < cal.windows_per_signal; ++w)
      if (cal.excised[uint64_t{f} * size.nant * cal.windows_per_signal + w]) out[w * size.nchan + f] = 0.0f;
  return out;
}

void draw_diagnostic_plots(const ObservationSize &size, const PlotInputs &in, RunRecord &record) {
  std::filesystem::create_directories(record.path(kFolder));
  ravix_util_t ctx = voltage_context(size);
  const auto bytes = static_cast<int64_t>(in.antenna0.size());
  const auto nsamp = static_cast<unsigned>(size.samples_per_signal());
  const auto chan = static_cast<int>(in.channel);

  std::vector<float> series(2 * uint64_t{nsamp});
  ravix_extract_channel(series.data(), in.antenna0.data(), bytes, chan, 0, size.nchan, 1);
  draw_png("timeseries.png", record, [&] { ravix_plot_time_series(series.data(), chan, nsamp, &ctx); });

  std::vector<float> summed(2 * uint64_t{nsamp});
  ravix_extract_channel(summed.data(), in.beams.antenna_sum.data(), static_cast<int64_t>(in.beams.antenna_sum.size()),
                        chan, 0, size.nchan, 1);
  draw_png("antenna_sum.png", record, [&] { ravix_plot_time_series(summed.data(), chan, nsamp, &ctx); });

  std::vector<unsigned> hist(2 * kHistogramBins);
  ravix_form_histogram(hist.data(), in.antenna0.data(), bytes, &ctx);
  draw_png("histogram.png", record, [&] { ravix_plot_histogram(hist.data(), &ctx); });

  // A single row of nsamp samples sums the whole observation into one spectrum.
  std::vector<float> bandpass = ravix_util::summed_spectra(in.antenna0.data(), 1, nsamp, ctx);
  draw_png("bandpass.png", record, [&] { ravix_plot_bandpass(bandpass.data(), &ctx); });

  const auto rows = static_cast<unsigned>(waterfall_rows(size));
  const std::vector<float> received = antenna_waterfall(size, in.antenna0);
  std::vector<float> raw = ravix_util::waterfall_ft(received, rows, ctx);
  draw_png("waterfall.png", record, [&] { ravix_plot_waterfall(raw.data(), rows, &ctx); });
  // The excision comes before the reordering, because excised_waterfall indexes its input with
  // channel fastest.
  std::vector<float> clean = ravix_util::waterfall_ft(excised_waterfall(size, received, in.cal), rows, ctx);
  draw_png("waterfall_excised.png", record, [&] { ravix_plot_waterfall(clean.data(), rows, &ctx); });

  std::vector<float> snrs = snr_matrix(size, in.cal);
  // The matrix covers every antenna, so it needs the full antenna count and not the single-signal
  // context used above.
  const ravix_util_t pairs = plot_context(size);
  draw_png("delay_snr.png", record, [&] { ravix_plot_delay_snrs(snrs.data(), &pairs); });
}

void draw_pulse_profiles(const PulsarProfiles &profiles, RunRecord &record) {
  std::filesystem::create_directories(record.path(kFolder));
  draw_profile_plot("pulse_profile.png", "Tied beams folded at the pulsar's period",
                    {{standardised(profiles.on.bins), 2, "on source"}, {standardised(profiles.off.bins), 4, "off source"}},
                    record);
  // Without fan beams the search below would return the end of an empty list and index past it.
  if (profiles.fans.empty()) return;
  const auto loudest = static_cast<uint32_t>(
      std::max_element(profiles.fans.begin(), profiles.fans.end(),
                       [](const BeamProfile &a, const BeamProfile &b) { return a.snr < b.snr; }) -
      profiles.fans.begin());
  // Kept in a variable because the curve holds just a pointer to its characters.
  const std::string label = "fan beam " + std::to_string(loudest);
  draw_profile_plot("fan_profile.png", "Loudest fan beam folded at the pulsar's period",
                    {{standardised(profiles.fans[loudest].bins), 2, label.c_str()}}, record);
}

}  // namespace pipeline
