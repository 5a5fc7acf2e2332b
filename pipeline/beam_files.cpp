#include "beam_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "ravix_formats.h"

namespace pipeline {

namespace {

// Filterbank header of spectra of every channel, in ascending frequency
// (channel 0 first), `samples` channel samples apart.
ravix_fil_header_t filterbank_header(const ObservationSize &size, uint64_t samples) {
  ravix_fil_header_t h{};
  std::snprintf(h.source_name, sizeof h.source_name, "%s", ObservationMetadata::kSourceName);
  h.tstart = ObservationMetadata::kStartMjd;
  h.tsamp = static_cast<double>(samples) * sample_time_s(size.nchan);
  h.fch1 = channel_centre_mhz(0, size.nchan);
  h.foff = channel_bandwidth_mhz(size.nchan);
  h.nchans = static_cast<int32_t>(size.nchan);
  h.nifs = 1;
  h.nbeams = 1;
  h.ibeam = 0;
  return h;
}

// Closes a file after its data went out (written == 0) or failed to
// (the reason in error); throws unless both the writing and the close went
// well.
void finish(int fd, const std::string &path, int written, const char *error) {
  char close_error[RAVIX_FORMAT_ERROR_BYTES];
  const int closed = ravix_file_close(fd, path.c_str(), close_error);
  if (written != 0) throw std::runtime_error(error);
  if (closed != 0) throw std::runtime_error(close_error);
}

void write_filterbank(RunRecord &record, const std::string &relative, const ravix_fil_header_t &header,
                      const float *spectra, uint64_t count) {
  const std::string path = record.path(relative);
  char error[RAVIX_FORMAT_ERROR_BYTES];
  const int fd = ravix_fil_create(path.c_str(), &header, error);
  if (fd < 0) throw std::runtime_error(error);
  const int written = ravix_write_all(fd, spectra, count * sizeof(float), path.c_str(), error);
  finish(fd, path, written, error);
  record.add_file(relative);
}

void write_voltages(RunRecord &record, const std::string &relative, const ObservationSize &size,
                    const std::vector<int8_t> &tf) {
  ravix_recording_info_t info{};
  info.kind = RAVIX_FORMAT_DADA;
  info.nchan = size.nchan;
  info.nsig = 1;
  info.nbit = 8;
  info.freq_mhz = band_centre_mhz(size.nchan);
  info.chan_bw_mhz = channel_bandwidth_mhz(size.nchan);
  info.tsamp_s = sample_time_s(size.nchan);
  info.mjd_start = ObservationMetadata::kStartMjd;
  std::snprintf(info.source, sizeof info.source, "%s", ObservationMetadata::kSourceName);
  info.nsamp = size.samples_per_signal();

  const std::string path = record.path(relative);
  char error[RAVIX_FORMAT_ERROR_BYTES];
  const int fd = ravix_dada_create(path.c_str(), &info, error);
  if (fd < 0) throw std::runtime_error(error);
  const int written = ravix_dada_write(fd, tf.data(), info.nsamp, info.nchan, info.nsig, path.c_str(), error);
  finish(fd, path, written, error);
  record.add_file(relative);
}

}  // namespace

std::string fan_beam_file(uint32_t beam) {
  char name[32];
  std::snprintf(name, sizeof name, "%s/fan%02u.fil", kBeamFolder, beam);
  return name;
}

void write_beam_files(const ObservationSize &size, const BeamformerResult &beams, const Waterfalls &waterfalls,
                      RunRecord &record) {
  std::filesystem::create_directories(record.path(kBeamFolder));
  const uint64_t spectra_per_beam = size.samples_per_signal() / Processing::kFanIntegration;
  ravix_fil_header_t fan = filterbank_header(size, Processing::kFanIntegration);
  fan.nbeams = static_cast<int32_t>(Processing::kBeams);
  for (uint32_t b = 0; b < Processing::kBeams; ++b) {
    fan.ibeam = static_cast<int32_t>(b);
    const uint64_t count = spectra_per_beam * size.nchan;
    write_filterbank(record, fan_beam_file(b), fan, &beams.fan_spectra[b * count], count);
  }
  const std::string folder = std::string(kBeamFolder) + "/";
  write_filterbank(record, folder + "tied.fil", filterbank_header(size, 1), beams.tied_spectra.data(),
                   beams.tied_spectra.size());
  write_voltages(record, folder + "tied.dada", size, beams.tied_voltages);
  const ravix_fil_header_t window = filterbank_header(size, Processing::kSkWindow);
  write_filterbank(record, folder + "waterfall.fil", window, waterfalls.received.data(), waterfalls.received.size());
  write_filterbank(record, folder + "waterfall_excised.fil", window, waterfalls.excised.data(),
                   waterfalls.excised.size());
}

}  // namespace pipeline
