/*
 * Puts beam powers and voltages into files under the run's beam folder. Each public function makes
 * the folder, builds headers from the observation's size and metadata, and passes every file
 * through one helper that either lists it in the run record or removes it and notes a problem. One
 * failed file therefore does not stop those after it. The data must already be in the order the
 * headers imply, as it is written without reordering.
 */
#include "beam_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ravix_formats.h"

namespace pipeline {

namespace {

// Filterbank header of spectra of every channel, channel 0 first (foff
// negative in a lower sideband), `samples` channel samples apart.
ravix_fil_header_t filterbank_header(const ObservationSize &size, const ObservationMetadata &meta, uint64_t samples) {
  ravix_fil_header_t h{};
  std::snprintf(h.source_name, sizeof h.source_name, "%s", meta.source_name.c_str());
  h.src_raj = meta.src_raj;
  h.src_dej = meta.src_dej;
  h.tstart = meta.start_mjd;
  // One spectrum covers this many channel samples, so its time step is that multiple of the
  // sampling time; the tied beam passes 1 and keeps full resolution.
  h.tsamp = static_cast<double>(samples) * meta.tsamp_s;
  h.fch1 = meta.channel_centre_mhz(0);
  h.foff = meta.channel_bw_mhz;
  h.nchans = static_cast<int32_t>(size.nchan);
  h.nifs = 1;
  h.nbeams = 1;
  h.ibeam = 0;
  return h;
}

// Writes one file through `write` (a formats writer that leaves its reason
// in error and returns false on failure). A file written whole is listed;
// otherwise whatever reached the disk is removed and the reason becomes a
// problem of the run.
void write_file(RunRecord &record, const std::string &relative,
                const std::function<bool(const char *path, char *error)> &write) {
  const std::string path = record.path(relative);
  char error[RAVIX_FORMAT_ERROR_BYTES] = "";
  if (write(path.c_str(), error)) {
    record.add_file(relative);
    return;
  }
  // A failed removal is ignored so that the writer's own reason is the one reported; the file may
  // not even exist if creating it failed.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  record.problems.push_back(std::string(error) + " (" + relative + " not written)");
}

// Closes a file whose data went out (`written`) or not; true when both
// the data and the close went well, the reason in error otherwise.
bool close_after(int fd, bool written, const char *path, char *error) {
  // The close gets a buffer of its own, so that a failed close after a failed write does not
  // overwrite the write's reason, which came first.
  char close_error[RAVIX_FORMAT_ERROR_BYTES];
  const bool closed = ravix_file_close(fd, path, close_error) == 0;
  if (written && !closed) std::snprintf(error, RAVIX_FORMAT_ERROR_BYTES, "%s", close_error);
  return written && closed;
}

void write_filterbank(RunRecord &record, const std::string &relative, const ravix_fil_header_t &header,
                      const float *spectra, uint64_t count) {
  write_file(record, relative, [&](const char *path, char *error) {
    const int fd = ravix_fil_create(path, &header, error);
    // The write is an argument of close_after, so it finishes before the close begins. A
    // descriptor below 0 skips both, leaving the reason from the create call in error.
    return fd >= 0 && close_after(fd, ravix_write_all(fd, spectra, count * sizeof(float), path, error) == 0, path, error);
  });
}

void write_voltages(RunRecord &record, const std::string &relative, const ObservationSize &size,
                    const ObservationMetadata &meta, const std::vector<int8_t> &tf) {
  ravix_recording_info_t info{};
  info.kind = RAVIX_FORMAT_DADA;
  info.nchan = size.nchan;
  // The tied beam is a single signal: the antennas are already summed. Each sample is a complex
  // pair of 8-bit values, so tf holds 2 * nchan * nsamp bytes.
  info.nsig = 1;
  info.nbit = 8;
  info.freq_mhz = meta.band_centre_mhz(size.nchan);
  info.chan_bw_mhz = meta.channel_bw_mhz;
  info.tsamp_s = meta.tsamp_s;
  info.mjd_start = meta.start_mjd;
  std::snprintf(info.source, sizeof info.source, "%s", meta.source_name.c_str());
  info.nsamp = size.samples_per_signal();
  write_file(record, relative, [&](const char *path, char *error) {
    const int fd = ravix_dada_create(path, &info, error);
    return fd >= 0 &&
           close_after(fd, ravix_dada_write(fd, tf.data(), info.nsamp, info.nchan, info.nsig, path, error) == 0, path,
                       error);
  });
}

}  // namespace

std::string fan_beam_file(uint32_t beam) {
  char name[32];
  // Two digits at least, so that names sort by beam: beam 7 gives beams/fan07.fil.
  std::snprintf(name, sizeof name, "%s/fan%02u.fil", kBeamFolder, beam);
  return name;
}

void write_fan_beam_files(const ObservationSize &size, const ObservationMetadata &meta, const std::vector<float> &spectra,
                          uint32_t first_beam, RunRecord &record) {
  std::filesystem::create_directories(record.path(kBeamFolder));
  // Values of one beam. The division comes first and drops an incomplete last integration, as the
  // beamformer does when it sizes the spectra.
  const uint64_t count = size.samples_per_signal() / Processing::kFanIntegration * size.nchan;
  ravix_fil_header_t fan = filterbank_header(size, meta, Processing::kFanIntegration);
  // The header gives the number of beams in the whole fan, even when spectra holds only some of
  // them.
  fan.nbeams = static_cast<int32_t>(Processing::kBeams);
  // The number of beams comes from the data, so count must not be zero. With first_beam 4 and
  // three beams' worth of values, the files are fan04, fan05 and fan06, each with its own number
  // in ibeam.
  for (uint64_t b = 0; b < spectra.size() / count; ++b) {
    fan.ibeam = static_cast<int32_t>(first_beam + b);
    write_filterbank(record, fan_beam_file(first_beam + static_cast<uint32_t>(b)), fan, &spectra[b * count], count);
  }
}

void write_tied_beam_files(const ObservationSize &size, const ObservationMetadata &meta, const BeamformerResult &beams,
                           const Waterfalls &waterfalls, RunRecord &record) {
  std::filesystem::create_directories(record.path(kBeamFolder));
  const std::string folder = std::string(kBeamFolder) + "/";
  write_filterbank(record, folder + "tied.fil", filterbank_header(size, meta, 1), beams.tied_spectra.data(),
                   beams.tied_spectra.size());
  write_voltages(record, folder + "tied.dada", size, meta, beams.tied_voltages);
  // Both waterfalls have one value per excision window and channel, so they share a header and can
  // be compared spectrum by spectrum.
  const ravix_fil_header_t window = filterbank_header(size, meta, Processing::kSkWindow);
  write_filterbank(record, folder + "waterfall.fil", window, waterfalls.received.data(), waterfalls.received.size());
  write_filterbank(record, folder + "waterfall_excised.fil", window, waterfalls.excised.data(),
                   waterfalls.excised.size());
}

}  // namespace pipeline
