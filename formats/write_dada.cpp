// DADA header of TFS complex 8-bit data: one polarisation per signal, the
// band's centre, bandwidth (negative for a lower sideband) and start time.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_io.h"
#include "header_fields.h"
#include "ravix_formats.h"

namespace {

// MJD as a whole day and a 15-digit fraction, so that the day is not
// rounded away when the fraction is close to 1.
void format_mjd(double mjd, char* out, size_t size) {
  double day = std::floor(mjd);
  double frac = mjd - day;
  if (frac >= 1.0 - 0.5e-15) {
    day += 1.0;
    frac = 0.0;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.15f", frac);
  std::snprintf(out, size, "%05.0f%s", day, digits + 1);
}

}  // namespace

extern "C" int ravix_dada_header_encode(const ravix_recording_info_t* info, char* out) {
  char mjd[48];
  format_mjd(info->mjd_start, mjd, sizeof mjd);
  // FILE_SIZE is the data that will follow: nsamp frames.
  const unsigned long long data_bytes = (unsigned long long)info->nsamp * info->nchan * info->nsig * 2;
  const int n = std::snprintf(out, RAVIX_DADA_HEADER_BYTES,
                              "HEADER       DADA\n"
                              "HDR_VERSION  1.0\n"
                              "DADA_VERSION 1.0\n"
                              "HDR_SIZE     %d\n"
                              "FILE_SIZE    %llu\n"
                              "OBS_OFFSET   0\n"
                              "UTC_START    %s\n"
                              "MJD_START    %s\n"
                              "SOURCE       %s\n"
                              "FREQ         %.17g\n"
                              "BW           %.17g\n"
                              "TSAMP        %.17g\n"
                              "NBIT         8\n"
                              "NDIM         2\n"
                              "NPOL         %u\n"
                              "NCHAN        %u\n"
                              "# end of header\n",
                              RAVIX_DADA_HEADER_BYTES, data_bytes,
                              ravix_formats::utc_of_mjd(info->mjd_start).c_str(), mjd, info->source[0] ? info->source : "unknown",
                              info->freq_mhz, info->chan_bw_mhz * info->nchan, info->tsamp_s * 1e6, info->nsig,
                              info->nchan);
  if (n < 0 || n >= RAVIX_DADA_HEADER_BYTES) return -1;
  std::memset(out + n, 0, size_t(RAVIX_DADA_HEADER_BYTES - n));
  return 0;
}

extern "C" int ravix_dada_create(const char* path, const ravix_recording_info_t* info, char* error) {
  char header[RAVIX_DADA_HEADER_BYTES];
  if (info->nchan < 1 || info->nsig < 1 || ravix_dada_header_encode(info, header) != 0) {
    ravix_formats::set_error(error, path, "DADA header: no channels or signals, or a source name too long");
    return -1;
  }
  return ravix_formats::create_with_header(path, header, sizeof header, error);
}

extern "C" int ravix_dada_write(int fd, const int8_t* tfs, uint64_t nframes, uint32_t nchan, uint32_t nsig,
                                const char* path, char* error) {
  const size_t frame = size_t(nchan) * nsig * 2;
  if (nchan == 1 || nsig == 1) return ravix_write_all(fd, tfs, frame * nframes, path, error);
  // Within a sample, DADA holds the signals (polarisations) slowest and the
  // channels fastest.
  std::vector<int8_t> sample(frame);
  for (uint64_t t = 0; t < nframes; ++t) {
    const int8_t* in = tfs + t * frame;
    for (uint32_t c = 0; c < nchan; ++c)
      for (uint32_t s = 0; s < nsig; ++s) std::memcpy(&sample[(size_t(s) * nchan + c) * 2], &in[(size_t(c) * nsig + s) * 2], 2);
    if (ravix_write_all(fd, sample.data(), frame, path, error) != 0) return -1;
  }
  return 0;
}
