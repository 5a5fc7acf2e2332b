#include "voltage_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The plots index time samples with 32-bit integers.
constexpr uint64_t max_samples = 0x7fffffff;

struct RecordingCloser {
  void operator()(ravix_recording_t *rec) const { ravix_recording_close(rec); }
};
using Recording = std::unique_ptr<ravix_recording_t, RecordingCloser>;

bool report_errno(const char *what, const std::string &path) {
  fprintf(stderr, "ERROR: %s %s: %s\n", what, path.c_str(), strerror(errno));
  return false;
}

bool report(const char *error) {
  fprintf(stderr, "ERROR: %s\n", error);
  return false;
}

// The size of a regular file.
bool file_size(const std::string &path, uint64_t &bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return report_errno("cannot open", path);
  struct stat st;
  const bool stat_ok = fstat(fd, &st) == 0;
  const int stat_errno = errno;
  close(fd);
  if (!stat_ok) {
    errno = stat_errno;
    return report_errno("cannot stat", path);
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "ERROR: %s is not a regular file\n", path.c_str());
    return false;
  }
  bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

const char *format_name(int32_t kind) {
  switch (kind) {
    case RAVIX_FORMAT_DADA: return "DADA";
    case RAVIX_FORMAT_GUPPI: return "GUPPI";
    default: return "VDIF";
  }
}

// The recording library says that a file has no header of any format only
// in its message; every other refusal is about a header that is there.
bool has_no_header(const char *error) { return strstr(error, "no DADA, GUPPI or VDIF header") != nullptr; }

// Opens the file by its header, or as headerless data of the options'
// shape when -c or -a says so or when no header is there. A file whose
// header gives its shape is not read as headerless: its header would be
// taken for samples.
Recording open_recording(const VoltplotOptions &o, uint64_t file_bytes, char *error) {
  const char *path = o.input.c_str();
  ravix_open_options_t by_header{};
  by_header.sample_rate_hz = o.sample_rate_hz;
  Recording detected{ravix_recording_open(path, &by_header, error)};
  if (detected && o.shape_given) {
    fprintf(stderr, "ERROR: %s has a %s header that gives its shape; leave out -c and -a\n", path,
            format_name(ravix_recording_info(detected.get())->kind));
    return nullptr;
  }
  if (detected) return detected;
  if (!o.shape_given && !has_no_header(error)) {
    report(error);
    return nullptr;
  }
  const uint64_t frame = uint64_t{2} * o.nchan * o.nant;
  if (file_bytes < frame) {
    fprintf(stderr, "ERROR: %s holds %" PRIu64 " bytes, less than one time sample of %" PRIu64 " bytes\n", path,
            file_bytes, frame);
    return nullptr;
  }
  ravix_open_options_t shape{};
  shape.raw_nchan = o.nchan;
  shape.raw_nsig = o.nant;
  Recording raw{ravix_recording_open(path, &shape, error)};
  if (!raw) report(error);
  return raw;
}

// The number of time samples to read from options.first on.
bool span(const VoltplotOptions &o, uint64_t nsamp, uint64_t &count) {
  if (o.first >= nsamp) {
    fprintf(stderr, "ERROR: %s holds %" PRIu64 " time samples; -S %" PRIu64 " starts past the end\n",
            o.input.c_str(), nsamp, o.first);
    return false;
  }
  count = nsamp - o.first;
  if (o.count != 0 && o.count < count) count = o.count;
  if (count > max_samples) {
    fprintf(stderr, "ERROR: %s holds more than %" PRIu64 " time samples from -S on; read fewer with -N\n",
            o.input.c_str(), max_samples);
    return false;
  }
  return true;
}

}  // namespace

bool read_voltages(VoltplotOptions &o, Voltages &v) {
  uint64_t file_bytes = 0;
  if (!file_size(o.input, file_bytes)) return false;
  char error[RAVIX_FORMAT_ERROR_BYTES] = "";
  const Recording rec = open_recording(o, file_bytes, error);
  if (!rec) return false;
  v.info = *ravix_recording_info(rec.get());
  o.nchan = v.info.nchan;
  o.nant = v.info.nsig;
  uint64_t count = 0;
  if (!span(o, v.info.nsamp, count)) return false;
  if (ravix_recording_seek(rec.get(), o.first, error) != 0) return report(error);
  const uint64_t frame = uint64_t{2} * o.nchan * o.nant;
  v.tfs.resize(count * frame);
  while (v.nsamp < count) {
    const int64_t got = ravix_recording_read(rec.get(), v.tfs.data() + v.nsamp * frame, count - v.nsamp, error);
    if (got < 0) return report(error);
    if (got == 0) {
      fprintf(stderr, "ERROR: %s ended after %" PRIu64 " of %" PRIu64 " time samples\n", o.input.c_str(),
              o.first + v.nsamp, o.first + count);
      return false;
    }
    v.nsamp += static_cast<uint64_t>(got);
  }
  return true;
}
