/*
 * Writes converted frames to a voltage file or a filterbank. open_sink picks the sink from the
 * output's extension, checks the options against it, creates the file and hands the descriptor to
 * the sink, which owns it from then on. The caller then calls write for successive runs of frames,
 * finish once, and summary for the totals. A sink destroyed without finish still closes its
 * descriptor.
 */
#include "convert_sinks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void set_error(char* error, const std::string& path, const char* text) {
  std::snprintf(error, RAVIX_FORMAT_ERROR_BYTES, "%s: %s", path.c_str(), text);
}

// Voltages, unchanged (.raw) or behind a DADA header (.dada).
class VoltageSink : public FrameSink {
 public:
  VoltageSink(int fd, std::string path, const ravix_recording_info_t& info, bool dada)
      : fd_(fd), path_(std::move(path)), info_(info), dada_(dada) {}
  ~VoltageSink() override {
    if (fd_ >= 0) close(fd_);  // an earlier failure has been reported
  }
  bool write(const int8_t* tfs, uint64_t k, char* error) override {
    // Counted before the write is tried, so the total is right only if no write failed.
    frames_ += k;
    // k is 64 bits wide and comes first, which keeps the whole product in 64 bits.
    return (dada_ ? ravix_dada_write(fd_, tfs, k, info_.nchan, info_.nsig, path_.c_str(), error)
                  : ravix_write_all(fd_, tfs, size_t(k * info_.nchan * info_.nsig * 2), path_.c_str(), error)) == 0;
  }
  bool finish(char* error) override {
    const int fd = fd_;
    // Cleared before the close, even one that fails, so that the destructor cannot close the same
    // number again after it may have been reused.
    fd_ = -1;
    return ravix_file_close(fd, path_.c_str(), error) == 0;
  }
  std::string summary() const override {
    return std::to_string(frames_) + " frames of " + std::to_string(info_.nchan) + " channels x " +
           std::to_string(info_.nsig) + " signals";
  }

 private:
  int fd_;
  std::string path_;
  ravix_recording_info_t info_;
  bool dada_;
  uint64_t frames_ = 0;
};

// Power summed over the signals, over tint frames and over fscr channels.
class FilterbankSink : public FrameSink {
 public:
  // Needs fscr to divide nchan, which open_sink has checked; with a remainder, c / fscr_ in write
  // would run past the end of spectrum_.
  FilterbankSink(int fd, std::string path, const ravix_recording_info_t& info, uint32_t tint, uint32_t fscr)
      : fd_(fd), path_(std::move(path)), info_(info), tint_(tint), fscr_(fscr), spectrum_(info.nchan / fscr) {}
  ~FilterbankSink() override {
    if (fd_ >= 0) close(fd_);  // an earlier failure has been reported
  }
  // A spectrum may span calls: spectrum_ and summed_ keep the partial sum. With tint 3, a call of
  // 4 frames writes one spectrum and keeps 1 frame, and a call of 2 more completes the second.
  bool write(const int8_t* tfs, uint64_t k, char* error) override {
    out_.clear();
    for (uint64_t t = 0; t < k; ++t) {
      const int8_t* frame = tfs + t * info_.nchan * info_.nsig * 2;
      for (uint32_t c = 0; c < info_.nchan; ++c) {
        float power = 0;
        for (uint32_t s = 0; s < info_.nsig; ++s) {
          // Widened to int before squaring; the largest sum, 2 x 128 x 128 = 32768, fits easily.
          const int re = frame[(c * info_.nsig + s) * 2], im = frame[(c * info_.nsig + s) * 2 + 1];
          power += float(re * re + im * im);
        }
        // With fscr 4, channels 0 to 3 add to element 0 and 4 to 7 to element 1.
        spectrum_[c / fscr_] += power;
      }
      if (++summed_ == tint_) {
        out_.insert(out_.end(), spectrum_.begin(), spectrum_.end());
        std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
        summed_ = 0;
        ++spectra_;
      }
    }
    // When no spectrum was completed out_ is empty, and a write of zero bytes succeeds.
    return ravix_write_all(fd_, out_.data(), out_.size() * sizeof(float), path_.c_str(), error) == 0;
  }
  bool finish(char* error) override {
    const int fd = fd_;
    fd_ = -1;
    return ravix_file_close(fd, path_.c_str(), error) == 0;
  }
  std::string summary() const override {
    return std::to_string(spectra_) + " spectra of " + std::to_string(spectrum_.size()) + " channels";
  }

 private:
  int fd_;
  std::string path_;
  ravix_recording_info_t info_;
  uint32_t tint_, fscr_;
  std::vector<float> spectrum_;
  std::vector<float> out_;
  uint32_t summed_ = 0;
  uint64_t spectra_ = 0;
};

ravix_fil_header_t filterbank_header(const ravix_recording_info_t& info, uint32_t tint, uint32_t fscr) {
  ravix_fil_header_t h{};
  std::snprintf(h.source_name, sizeof h.source_name, "%s", info.source);
  h.tstart = info.mjd_start;
  h.tsamp = info.tsamp_s * tint;
  // Channel c of a complex band is centred at freq + (c + 1/2 - nchan/2) bw;
  // a summed channel at the middle of the channels it sums.
  h.foff = info.chan_bw_mhz * fscr;
  // For 4 channels of 1 MHz around 1400 MHz and fscr 2 this gives 1400 + (1 - 2) x 1 = 1399,
  // midway between the channels at 1398.5 and 1399.5. A negative channel width works the same way
  // and makes foff negative.
  h.fch1 = info.freq_mhz + (0.5 * fscr - 0.5 * info.nchan) * info.chan_bw_mhz;
  // The cast is exact because open_sink refuses more than INT32_MAX output channels.
  h.nchans = int32_t(info.nchan / fscr);
  h.nifs = 1;
  h.nbeams = 1;
  h.ibeam = 0;
  return h;
}

}  // namespace

// Every check on the options comes before the file is created, because creating it truncates: a
// refused command leaves an existing output as it was.
std::unique_ptr<FrameSink> open_sink(const ConvertOptions& o, const ravix_recording_info_t& info, char* error) {
  const bool fil = ends_with(o.out, ".fil");
  if (!fil && (o.tint != 1 || o.fscr != 1)) {
    set_error(error, o.out, "-t and -F apply to .fil outputs only");
    return nullptr;
  }
  if (fil) {
    // The option parser admits no fscr of 0, so neither division can be by zero.
    if (info.nchan % o.fscr != 0 || info.nchan / o.fscr > INT32_MAX) {
      set_error(error, o.out, "-F must divide the number of channels");
      return nullptr;
    }
    const ravix_fil_header_t header = filterbank_header(info, o.tint, o.fscr);
    const int fd = ravix_fil_create(o.out.c_str(), &header, error);
    if (fd < 0) return nullptr;
    return std::make_unique<FilterbankSink>(fd, o.out, info, o.tint, o.fscr);
  }
  const bool dada = ends_with(o.out, ".dada");
  if (!dada && !ends_with(o.out, ".raw")) {
    set_error(error, o.out, "unknown output type; name it .raw, .dada or .fil");
    return nullptr;
  }
  const int fd = dada ? ravix_dada_create(o.out.c_str(), &info, error)
                      : open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Only the plain open needs its reason written here from errno; ravix_dada_create was given
    // the error buffer itself.
    if (!dada) set_error(error, o.out, std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<VoltageSink>(fd, o.out, info, dada);
}
