/*
 * Decodes VDIF recordings into TFS frames on demand. open_vdif has Index::build scan the frame
 * headers and note where each thread's payload for each frame time lies, then fills info from that
 * index and moves it into a reader, ComplexVdif or RealVdif. A read maps output frames to sample
 * times and those to frame sets, and FrameSetCache unpacks the set's codes, holding one set at a
 * time. Times with no valid frame stay in the count and enter as zeros, so positions keep matching
 * time.
 */
#include "vdif_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "file_io.h"
#include "header_vdif.h"
#include "layout.h"
#include "real_channels.h"

namespace ravix_formats {

namespace {

// Real samples: VDIF levels (about 2.2 for one standard deviation at every
// bit width) are multiplied by this before the transform, so that the
// complex channels use a fair part of the 8-bit range.
constexpr float kRealGain = 8.0f;

// Maps time and thread to a payload, so frames may lie in the file in any order. Sets count from
// the earliest valid frame time, and a thread is addressed by its position in the sorted list, not
// by its id.
class Index {
 public:
  VdifHeader first;           // shape of every valid frame
  std::vector<uint32_t> threads;
  uint64_t sets = 0;          // frame sets (one frame per thread) spanned
  std::vector<int64_t> payload;  // [set * threads + thread]: offset, or -1
  // Counts empty slots of payload, one per absent thread and frame time, including times that have
  // no frame at all.
  uint64_t missing = 0;
  double mjd_start = 0;
  double rate = 0;

  bool build(int fd, uint64_t file_bytes, double option_rate, std::string* problem);
};

// Works in two passes: the first checks and collects the headers, the second places them once the
// time span and the threads are known. Payload bytes are not read here.
bool Index::build(int fd, uint64_t file_bytes, double option_rate, std::string* problem) {
  uint8_t head[32];
  if (!read_at(fd, head, std::min<uint64_t>(32, file_bytes), 0, problem)) return false;
  FieldError error;
  const auto h0 = parse_vdif_header(head, std::min<uint64_t>(32, file_bytes), &error);
  if (!h0) {
    *problem = "frame 0: " + describe(error);
    return false;
  }
  // Frame 0 sets the stride for the whole scan, even when it is itself marked invalid.
  const uint64_t frame = h0->frame_bytes;
  if (file_bytes % frame != 0) {
    *problem = "frame length: " + std::to_string(file_bytes) + " bytes are not whole frames of " +
               std::to_string(frame) + " bytes (last frame cut short?)";
    return false;
  }
  struct Seen {
    uint64_t offset;
    VdifHeader h;
  };
  std::vector<Seen> valid;
  for (uint64_t at = 0; at < file_bytes; at += frame) {
    if (!read_at(fd, head, size_t(std::min<uint64_t>(32, frame)), at, problem)) return false;
    const auto h = parse_vdif_header(head, size_t(std::min<uint64_t>(32, frame)), &error);
    const std::string where = "frame " + std::to_string(at / frame) + ": ";
    // Skipped before the comparison with frame 0, so an invalid frame adds neither a thread nor a
    // time; its slot stays -1 unless another frame fills it.
    if (h && h->invalid) continue;  // read as missing
    if (!h) {
      *problem = where + describe(error);
      return false;
    }
    if (h->frame_bytes != frame || h->nchan != h0->nchan || h->bits != h0->bits ||
        h->complex_data != h0->complex_data || h->legacy != h0->legacy) {
      *problem = where + "frame length, channels, bits or complex flag differ from frame 0";
      return false;
    }
    valid.push_back({at, *h});
  }
  if (valid.empty()) {
    *problem = "invalid flag: every frame is marked invalid";
    return false;
  }
  first = valid[0].h;
  // A positive rate from the caller overrides the header's.
  rate = option_rate > 0 ? option_rate : first.sample_rate_hz;
  if (!(rate > 0)) {
    *problem = "sample rate: not in the headers (EDV " + std::to_string(first.edv) + "); give it";
    return false;
  }
  const uint64_t spf = first.samples();
  // Frame numbers restart each second, so a second must hold a whole number of frames: 32 MHz with
  // 5000 samples per frame gives 6400. The tolerance absorbs floating-point error in the division.
  const double fps = rate / double(spf);
  if (std::fabs(fps - std::round(fps)) > 1e-6 || fps < 1) {
    *problem = "sample rate: " + std::to_string(rate) + " Hz is not a whole number of frames of " +
               std::to_string(spf) + " samples per second";
    return false;
  }
  const auto per_second = uint64_t(std::llround(fps));
  // Puts seconds and frame number on one axis: at 6400 frames per second, second 10 and frame 5
  // give 64005. This is unique only while frame_nr stays below per_second and all frames share one
  // reference epoch, which the loop below checks.
  auto stamp = [&](const VdifHeader& h) { return uint64_t(h.seconds) * per_second + h.frame_nr; };
  uint64_t t0 = UINT64_MAX, t1 = 0;
  for (const Seen& s : valid) {
    if (s.h.frame_nr >= per_second || s.h.ref_epoch != first.ref_epoch) {
      *problem = "frame " + std::to_string(s.offset / frame) + ": frame number " + std::to_string(s.h.frame_nr) +
                 " or reference epoch does not fit " + std::to_string(per_second) + " frames per second";
      return false;
    }
    t0 = std::min(t0, stamp(s.h));
    t1 = std::max(t1, stamp(s.h));
    threads.push_back(s.h.thread);
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  // Both ends count, so a single frame time gives one set. The limit below bounds the table
  // allocated next: 100 frames in the file may span at most 1424 frame times.
  sets = t1 - t0 + 1;
  // A span far beyond the frames present comes from damaged headers.
  if (sets > (file_bytes / frame) * 4 + 1024) {
    *problem = "frame number: the frames span " + std::to_string(sets) + " frame times for " +
               std::to_string(file_bytes / frame) + " frames in the file";
    return false;
  }
  payload.assign(sets * threads.size(), -1);
  for (const Seen& s : valid) {
    // Turns a thread id into its column: with ids 0, 3 and 5, thread 3 is column 1. In set 2 its
    // slot is then 2 * 3 + 1 = 7.
    const size_t thread = size_t(std::lower_bound(threads.begin(), threads.end(), s.h.thread) - threads.begin());
    int64_t& slot = payload[(stamp(s.h) - t0) * threads.size() + thread];
    // When two frames claim the same time and thread, the one earlier in the file is kept.
    if (slot < 0) slot = int64_t(s.offset + s.h.header_bytes());
  }
  missing = uint64_t(std::count(payload.begin(), payload.end(), -1));
  // Whole seconds are split off in integers first, so only the part within a second goes through
  // the division by fps.
  mjd_start = vdif_mjd(first.ref_epoch, double(t0 / per_second) + double(t0 % per_second) / fps);
  return true;
}

// Codes of one frame set, (thread, time, channel, value) with value the real
// and imaginary part of complex data; a missing frame is marked absent.
class FrameSetCache {
 public:
  // Keeps a reference to the index, which must outlive the cache and stay at the same address.
  explicit FrameSetCache(const Index& index) : index_(index) {
    const VdifHeader& h = index.first;
    values_ = h.samples() * h.nchan * (h.complex_data ? 2 : 1);
    codes_.resize(index.threads.size() * values_);
    present_.resize(index.threads.size());
    payload_.resize(size_t(h.frame_bytes - h.header_bytes()));
  }

  // Must succeed for a set before present() and codes() are used for it. Asking again for the
  // loaded set costs no read, which lets callers ask for every sample.
  bool load(int fd, uint64_t set, std::string* problem) {
    if (set == loaded_) return true;
    // Needs a width that divides a byte: 1, 2, 4 or 8 bits. At 2 bits the mask is 3 and the byte
    // 0xE4 unpacks to codes 0, 1, 2, 3.
    const uint32_t bits = index_.first.bits, per_byte = 8 / bits, mask = (1u << bits) - 1;
    for (size_t t = 0; t < index_.threads.size(); ++t) {
      const int64_t at = index_.payload[set * index_.threads.size() + t];
      present_[t] = at >= 0;
      // The codes of an absent thread are left over from an earlier set, so callers must test
      // present() before using them.
      if (at < 0) continue;
      if (!read_at(fd, payload_.data(), payload_.size(), uint64_t(at), problem)) return false;
      uint8_t* codes = &codes_[t * values_];
      // Samples fill each byte from its least significant bits up.
      for (uint64_t v = 0; v < values_; ++v) codes[v] = (payload_[v / per_byte] >> (bits * (v % per_byte))) & mask;
    }
    loaded_ = set;
    return true;
  }
  bool present(size_t thread) const { return present_[thread]; }
  const uint8_t* codes(size_t thread) const { return &codes_[thread * values_]; }

 private:
  const Index& index_;
  uint64_t values_ = 0;
  std::vector<uint8_t> codes_;
  std::vector<uint8_t> payload_;
  std::vector<bool> present_;
  // The largest value stands for no set loaded, so the first load always reads.
  uint64_t loaded_ = UINT64_MAX;
};

// Complex data: every code becomes its TFS value.
class ComplexVdif : public FrameSource {
 public:
  // index_ is declared before cache_ and so is built first; the cache sizes its buffers from it
  // and refers to this member, not to the argument.
  ComplexVdif(int fd, Index index) : fd_(fd), index_(std::move(index)), cache_(index_) {
    for (uint32_t c = 0; c <= (1u << index_.first.bits) - 1; ++c) value_[c] = vdif_code_value(index_.first.bits, c);
  }
  bool read(uint64_t first, uint64_t k, int8_t* out, std::string* problem) override {
    const uint64_t spf = index_.first.samples(), nchan = index_.first.nchan, nthread = index_.threads.size();
    for (uint64_t t = first; t < first + k; ++t) {
      if (!cache_.load(fd_, t / spf, problem)) return false;
      int8_t* frame = out + (t - first) * nchan * nthread * 2;
      for (size_t th = 0; th < nthread; ++th) {
        // Codes run by time, then channel, then real and imaginary part, hence the factor 2.
        const uint8_t* codes = cache_.codes(th) + (t % spf) * nchan * 2;
        // Threads become the signals, fastest within a channel: with 2 threads, channel 3 of
        // thread 1 starts at byte (3 * 2 + 1) * 2 = 14.
        for (uint64_t c = 0; c < nchan; ++c)
          for (int p = 0; p < 2; ++p)
            frame[(c * nthread + th) * 2 + p] = cache_.present(th) ? value_[codes[c * 2 + p]] : 0;
      }
    }
    return true;
  }

 private:
  // Borrowed: ravix_recording closes it, so this reader must not.
  int fd_;
  Index index_;
  FrameSetCache cache_;
  int8_t value_[256] = {};
};

// Real data: blocks of 2N samples of each thread and channel become N
// complex channels.
class RealVdif : public FrameSource {
 public:
  RealVdif(int fd, Index index, uint32_t n) : fd_(fd), index_(std::move(index)), cache_(index_), n_(n), fft_(n) {
    for (uint32_t c = 0; c <= (1u << index_.first.bits) - 1; ++c)
      level_[c] = vdif_code_level(index_.first.bits, c) * kRealGain;
  }
  bool read(uint64_t first, uint64_t k, int8_t* out, std::string* problem) override {
    const uint64_t spf = index_.first.samples(), nchan_in = index_.first.nchan, nthread = index_.threads.size();
    const uint64_t nchan = nchan_in * n_;
    for (uint64_t f = first; f < first + k; ++f) {
      int8_t* frame = out + (f - first) * nchan * nthread * 2;
      for (size_t th = 0; th < nthread; ++th)
        for (uint64_t ci = 0; ci < nchan_in; ++ci) {
          float* in = fft_.input();
          for (uint64_t i = 0; i < 2 * n_; ++i) {
            // Output frame f takes samples f * 2N onwards: with N = 4, frame 3 takes 24 to 31. A
            // block may cross into the next frame set, so the load is checked for each sample.
            const uint64_t t = f * 2 * n_ + i;
            if (!cache_.load(fd_, t / spf, problem)) return false;
            // Absent data must be 0.0 and not code 0, which is the most negative level.
            in[i] = cache_.present(th) ? level_[cache_.codes(th)[(t % spf) * nchan_in + ci]] : 0.0f;
          }
          // Each input channel fills N neighbouring output channels. With N = 4 and 2 threads,
          // input channel 1 of thread 1 starts at byte 18 and steps by 4.
          fft_.transform(frame + (ci * n_ * nthread + th) * 2, nthread * 2);
        }
    }
    return true;
  }

 private:
  int fd_;
  Index index_;
  FrameSetCache cache_;
  uint32_t n_;
  RealChanneliser fft_;
  float level_[256] = {};
};

}  // namespace

// Integer values for complex data. Four bits give -8 to 7 and eight bits -128 to 127, so the
// middle code maps to 0 there; one and two bits have no zero.
int8_t vdif_code_value(uint32_t bits, uint32_t code) {
  switch (bits) {
    case 1: return code ? 1 : -1;
    case 2: return int8_t(2 * int(code) - 3);  // -3, -1, 1, 3
    case 4: return int8_t(int(code) - 8);
    default: return int8_t(int(code) - 128);
  }
}

// Levels are scaled to a similar spread at each width, so one gain serves them all. Eight-bit
// codes 0 and 255 give about -3.59 and 3.59.
float vdif_code_level(uint32_t bits, uint32_t code) {
  switch (bits) {
    case 1: return code ? 1.0f : -1.0f;
    case 2: {
      constexpr float kLevels[4] = {-3.316505f, -1.0f, 1.0f, 3.316505f};
      return kLevels[code & 3];
    }
    case 4: return (float(code) - 8.0f) / 2.95f;
    default: return (float(code) - 127.5f) / 35.5f;
  }
}

// Any header that parses is accepted and the reason for a refusal is dropped; open_detected tries
// this last, after the formats with text headers.
bool looks_like_vdif(const uint8_t* bytes, size_t size) {
  FieldError ignored;
  return parse_vdif_header(bytes, size, &ignored).has_value();
}

std::unique_ptr<FrameSource> open_vdif(int fd, uint64_t file_bytes, const ravix_open_options_t& options,
                                      ravix_recording_info_t* info, std::string* problem) {
  Index index;
  if (!index.build(fd, file_bytes, options.sample_rate_hz, problem)) return nullptr;
  const VdifHeader& h = index.first;
  info->kind = RAVIX_FORMAT_VDIF;
  info->nsig = uint32_t(index.threads.size());
  info->nbit = h.bits;
  info->mjd_start = index.mjd_start;
  info->missing = index.missing;
  // Samples per thread over the whole span, missing sets included.
  const uint64_t samples = index.sets * h.samples();
  if (h.complex_data) {
    info->nchan = h.nchan;
    info->tsamp_s = 1.0 / index.rate;
    info->chan_bw_mhz = index.rate / 1e6;
    info->nsamp = samples;
  } else {
    const uint32_t n = options.real_nchan != 0 ? options.real_nchan : kDefaultRealChannels;
    // Compared by division, since h.nchan * n could wrap in 32 bits.
    if (n > kMaxChannels / h.nchan) {
      *problem = "real channels: " + std::to_string(n) + " per channel is too many";
      return nullptr;
    }
    info->real_input = 1;
    info->nchan = h.nchan * n;
    // 2N real samples make one output frame: at 32 MHz with N = 16, frames are 1 microsecond apart
    // and channels 1 MHz wide. Samples short of a last full block are dropped from nsamp.
    info->tsamp_s = 2.0 * n / index.rate;
    info->chan_bw_mhz = index.rate / 2 / n / 1e6;
    info->nsamp = samples / (2 * n);
  }
  if (frame_bytes(*info) > kMaxFrameBytes || uint64_t(info->nchan) * info->nsig > kMaxFrameBytes) {
    *problem = "threads: frames of " + std::to_string(info->nchan) + " channels x " + std::to_string(info->nsig) +
               " threads are too large";
    return nullptr;
  }
  // h refers into index, so it is read before index is moved away.
  if (h.complex_data) return std::make_unique<ComplexVdif>(fd, std::move(index));
  return std::make_unique<RealVdif>(fd, std::move(index), options.real_nchan != 0 ? options.real_nchan : kDefaultRealChannels);
}

}  // namespace ravix_formats
