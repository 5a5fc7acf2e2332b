/*
 * Formats a calibration result as CSV text and stores it under products/. The table functions only
 * build strings from their arguments; write_product_tables creates the folder first and then hands
 * each text to write_table. Whether a table was written or not ends up in the run record, so one
 * that fails does not stop those after it.
 */
#include "product_tables.h"

#include <cstdio>
#include <filesystem>

#include "atomic_text_file.h"
#include "text_format.h"

namespace pipeline {

namespace {

constexpr const char *kFolder = "products";
constexpr uint32_t kFine = Processing::kFineChannels;

// An empty string from the writer means success. The record gets the relative path, while
// record.path() gives the place to write to.
void write_table(RunRecord &record, const std::string &name, const std::string &text) {
  const std::string relative = std::string(kFolder) + "/" + name;
  const std::string error = write_text_atomically(record.path(relative), text);
  if (error.empty()) record.add_file(relative);
  else record.problems.push_back(error + " (" + relative + " not written)");
}

}  // namespace

std::string delay_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal) {
  const double sample_ns = meta.tsamp_s * 1e9;
  std::string text = "antenna,delay_samples,delay_ns\n";
  for (uint32_t a = 0; a < size.nant; ++a)
    text += format("%u,%.6f,%.4f\n", a, cal.antenna_delays[a], cal.antenna_delays[a] * sample_ns);
  return text;
}

std::string bandpass_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal) {
  // The products hold |FFT|^2 summed over every FFT of kFine samples; per
  // FFT and divided by kFine (Parseval), the mean over a coarse channel's
  // fine channels is the mean power of one complex sample.
  const double ffts = static_cast<double>(size.samples_per_signal() / kFine);
  // A mean sample power P adds up to ffts * kFine * kFine * P over a coarse channel's fine
  // channels; this scale leaves kFine * P, whose mean over them is P.
  const double scale = 1.0 / (ffts * kFine);
  const double fine_mhz = meta.channel_bw_mhz / kFine;
  std::string text = "coarse_channel,fine_channel,frequency_mhz";
  for (uint32_t a = 0; a < size.nant; ++a) text += format(",ant%u_power_code2", a);
  text += "\n";
  // Length of one antenna's row. The products run antenna slowest, then coarse channel, then fine
  // channel; the 64-bit type keeps the index arithmetic from wrapping.
  const uint64_t columns = uint64_t{size.nchan} * kFine;
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t c = 0; c < kFine; ++c) {
      // Fine channels in ascending frequency, the coarse channel's centre
      // (the FFT's zero frequency) at kFine / 2.
      const double mhz = meta.channel_centre_mhz(f) + (static_cast<double>(c) - kFine / 2.0) * fine_mhz;
      text += format("%u,%u,%.6f", f, c, mhz);
      for (uint32_t a = 0; a < size.nant; ++a)
        text += format(",%.7g", cal.total.ac[a * columns + uint64_t{f} * kFine + c] * scale);
      text += "\n";
    }
  }
  return text;
}

std::string excision_table(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal) {
  const uint32_t m = Processing::kSkWindow;
  // Windows are numbered through the whole run, so block b owns windows b * per_block up to, but
  // not including, (b + 1) * per_block.
  const uint64_t per_block = size.ndat / m;
  const double tsamp = meta.tsamp_s;
  std::string text = "block,channel,frequency_mhz,antenna,first_sample,last_sample,start_s,end_s\n";
  // In the order the decisions are made: block, channel, antenna, window.
  for (uint32_t b = 0; b < size.nblock; ++b)
    for (uint32_t f = 0; f < size.nchan; ++f)
      for (uint32_t a = 0; a < size.nant; ++a)
        for (uint64_t w = b * per_block; w < (b + 1) * per_block; ++w) {
          // The flags run channel slowest, then antenna, then window. Only flagged windows get a
          // row, so a run without excision leaves just the header.
          if (!cal.excised[(uint64_t{f} * size.nant + a) * cal.windows_per_signal + w]) continue;
          const uint64_t first = w * m;
          const uint64_t last = first + m - 1;
          // The last sample is inclusive but the end time is where the next sample starts: with
          // windows of 100 samples, window 2 covers samples 200 to 299 and ends at 300 sample
          // times.
          text += format("%u,%u,%.6f,%u,%llu,%llu,%.9g,%.9g\n", b, f, meta.channel_centre_mhz(f), a,
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                      static_cast<double>(first) * tsamp, static_cast<double>(last + 1) * tsamp);
        }
  return text;
}

void write_product_tables(const ObservationSize &size, const ObservationMetadata &meta, const CalibrationResult &cal,
                          RunRecord &record) {
  std::filesystem::create_directories(record.path(kFolder));
  write_table(record, "delays.csv", delay_table(size, meta, cal));
  write_table(record, "bandpasses.csv", bandpass_table(size, meta, cal));
  write_table(record, "excision.csv", excision_table(size, meta, cal));
}

}  // namespace pipeline
