/*
 * Turns a recording of real samples into complex frames on demand. Opening it checks the output
 * frame size and derives the metadata of the complex frames; each read then loads the input in
 * chunks, picks out the samples of one signal and channel at a time and transforms them straight
 * into the caller's buffer. Output frame f depends only on input times f x 2n to (f + 1) x 2n - 1,
 * so reads may start at any frame. The chunk buffer and the transform's buffers are shared by all
 * reads of one object, so reads must not overlap.
 */
#include "real_blocks.h"

#include <algorithm>
#include <vector>

#include "file_io.h"
#include "real_channels.h"

namespace ravix_formats {

namespace {

// Input bytes read at once, at least one output frame's worth.
constexpr uint64_t kChunkBytes = 1u << 20;

class RealBlocks : public FrameSource {
 public:
  RealBlocks(int fd, const Layout& layout, uint32_t n) : fd_(fd), layout_(layout), n_(n), fft_(n) {}

  bool read(uint64_t first, uint64_t k, int8_t* out, std::string* problem) override {
    const uint64_t nchan_in = layout_.info.nchan, nsig = layout_.info.nsig, block = 2 * n_;
    const uint64_t in_frame = nchan_in * nsig;  // bytes of one input time sample
    // With n = 32, one channel and two signals, a frame needs 64 x 2 = 128 bytes, so a chunk holds
    // 8192 frames.
    const uint64_t per_chunk = std::max<uint64_t>(1, kChunkBytes / (block * in_frame));
    for (uint64_t f = first; f < first + k; f += per_chunk) {
      const uint64_t m = std::min(per_chunk, first + k - f), times = m * block, t0 = f * block;
      values_.resize(times * in_frame);
      if (layout_.order == BlockOrder::FTS) {
        // In the file each channel is a run of block_frames times, so the chunk takes one read per
        // channel. In memory the runs are only times long, which is why index() uses that length.
        for (uint64_t ci = 0; ci < nchan_in; ++ci)
          if (!read_at(fd_, &values_[ci * times * nsig], times * nsig,
                       layout_.header_bytes + (ci * layout_.block_frames + t0) * nsig, problem))
            return false;
      } else if (!read_at(fd_, values_.data(), times * in_frame, layout_.header_bytes + t0 * in_frame, problem)) {
        return false;
      }
      for (uint64_t j = 0; j < m; ++j) {
        int8_t* frame = out + (f - first + j) * nchan_in * n_ * nsig * 2;
        for (uint64_t s = 0; s < nsig; ++s)
          for (uint64_t ci = 0; ci < nchan_in; ++ci) {
            float* in = fft_.input();
            for (uint64_t i = 0; i < block; ++i) in[i] = float(values_[index(j * block + i, s, ci, times)]);
            // Signals vary fastest in the output, so neighbouring channels of one signal lie nsig
            // complex values apart.
            fft_.transform(frame + (ci * n_ * nsig + s) * 2, nsig * 2);
          }
      }
    }
    return true;
  }

 private:
  // Position of the value of time t, signal s, channel c in the chunk.
  uint64_t index(uint64_t t, uint64_t s, uint64_t c, uint64_t times) const {
    const uint64_t nchan = layout_.info.nchan, nsig = layout_.info.nsig;
    switch (layout_.order) {
      case BlockOrder::TSF: return (t * nsig + s) * nchan + c;
      case BlockOrder::TFS: return (t * nchan + c) * nsig + s;
      default: return (c * times + t) * nsig + s;
    }
  }

  int fd_;
  Layout layout_;
  uint32_t n_;
  RealChanneliser fft_;
  std::vector<int8_t> values_;
};

}  // namespace

std::unique_ptr<FrameSource> open_real_blocks(int fd, const Layout& layout, const ravix_open_options_t& options,
                                              ravix_recording_info_t* info, std::string* problem) {
  const uint32_t n = options.real_nchan != 0 ? options.real_nchan : kDefaultRealChannels;
  const ravix_recording_info_t& in = layout.info;
  // Dividing the limit, rather than multiplying first, keeps nchan x n from overflowing 32 bits.
  if (n > kMaxChannels / in.nchan || uint64_t(in.nchan) * n * in.nsig * 2 > kMaxFrameBytes) {
    *problem = "real channels: " + std::to_string(n) + " per channel make frames that are too large";
    return nullptr;
  }
  *info = in;
  info->real_input = 1;
  info->nchan = in.nchan * n;
  // Samples that do not fill a last block are dropped: 1000 samples with n = 32 give 15 frames and
  // leave 40 unused.
  info->nsamp = in.nsamp / (2 * n);
  info->tsamp_s = in.tsamp_s * 2 * n;
  // A 16 MHz channel split by n = 32 gives 0.5 MHz steps, and a centre of 1400 MHz then becomes
  // 1399.75 below.
  info->chan_bw_mhz = in.chan_bw_mhz / n;
  // Bin k of channel c lies k output channels above c's lower edge, which
  // centres the band half an output channel below the recorded centre.
  info->freq_mhz = in.freq_mhz - info->chan_bw_mhz / 2;
  return std::make_unique<RealBlocks>(fd, layout, n);
}

}  // namespace ravix_formats
