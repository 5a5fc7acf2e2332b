// Opening a recording: the format from its header, the list of its data
// blocks, and the reads that turn each block's order into TFS frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_io.h"
#include "layout.h"
#include "real_blocks.h"
#include "reorder.h"
#include "vdif_source.h"
#include "ravix_formats.h"

using namespace ravix_formats;

namespace {

// A run of frames stored in one order at one place in the file.
struct Block {
  uint64_t data_offset;   // file offset of the block's first value
  uint64_t block_frames;  // frames stored in the block (its time stride)
  uint64_t first_frame;   // index in the recording of the block's first frame
  uint64_t frames;        // frames of the block that the recording uses
};

// Bytes of data read at once when a block must be reordered.
constexpr uint64_t kScratchBytes = 4u << 20;
// Bytes read to find a header: first a small read, then up to the limit.
constexpr uint64_t kFirstHeaderRead = 64u << 10;
constexpr uint64_t kMaxHeaderRead = 1u << 20;

}  // namespace

struct ravix_recording {
  int fd = -1;
  std::string path;
  ravix_recording_info_t info{};
  BlockOrder order = BlockOrder::TFS;
  std::vector<Block> blocks;
  uint64_t position = 0;
  std::vector<int8_t> scratch;
  std::unique_ptr<FrameSource> source;  // VDIF and real-sampled recordings: frames computed, not copied

  ~ravix_recording() {
    if (fd >= 0) close(fd);
  }
};

namespace {

// The first bytes at `offset`, at most `limit` and at most the file's end.
bool read_head(const ravix_recording& rec, uint64_t offset, uint64_t file_bytes, uint64_t limit,
               std::vector<char>* out, std::string* problem) {
  out->resize(size_t(std::min(limit, file_bytes - offset)));
  return read_at(rec.fd, out->data(), out->size(), offset, problem);
}

bool open_dada(ravix_recording& rec, uint64_t file_bytes, const ravix_open_options_t& options, std::string* problem) {
  std::vector<char> head;
  if (!read_head(rec, 0, file_bytes, kMaxHeaderRead, &head, problem)) return false;
  const ParseResult parsed = parse_dada_header(head.data(), head.size(), file_bytes);
  if (const auto* e = std::get_if<FieldError>(&parsed)) {
    *problem = describe(*e);
    return false;
  }
  const Layout& layout = std::get<Layout>(parsed);
  if (layout.info.real_input) {
    rec.source = open_real_blocks(rec.fd, layout, options, &rec.info, problem);
    return rec.source != nullptr;
  }
  rec.info = layout.info;
  rec.order = layout.order;
  rec.blocks.push_back({layout.header_bytes, layout.block_frames, 0, layout.block_frames});
  return true;
}

bool parse_guppi_at(ravix_recording& rec, uint64_t offset, uint64_t file_bytes, Layout* layout, std::string* problem) {
  std::vector<char> head;
  for (uint64_t limit = kFirstHeaderRead;; limit = kMaxHeaderRead) {
    if (!read_head(rec, offset, file_bytes, limit, &head, problem)) return false;
    const ParseResult parsed = parse_guppi_header(head.data(), head.size(), file_bytes - offset);
    if (const auto* l = std::get_if<Layout>(&parsed)) {
      *layout = *l;
      return true;
    }
    const FieldError& e = std::get<FieldError>(parsed);
    // A header longer than the first read is read again, whole.
    if (e.field != "END" || head.size() < limit || limit == kMaxHeaderRead) {
      *problem = describe(e);
      return false;
    }
  }
}

bool open_guppi(ravix_recording& rec, uint64_t file_bytes, std::string* problem) {
  uint64_t offset = 0;
  uint64_t frame = 0;
  uint64_t last_overlap = 0;
  while (offset < file_bytes) {
    Layout layout;
    if (!parse_guppi_at(rec, offset, file_bytes, &layout, problem)) {
      if (!rec.blocks.empty()) *problem = "block " + std::to_string(rec.blocks.size()) + ": " + *problem;
      return false;
    }
    if (rec.blocks.empty()) {
      rec.info = layout.info;
      rec.order = layout.order;
    } else if (layout.info.nchan != rec.info.nchan || layout.info.nsig != rec.info.nsig ||
               layout.order != rec.order) {
      *problem = "block " + std::to_string(rec.blocks.size()) + ": OBSNCHAN, NPOL or PKTFMT differ from the first block";
      return false;
    }
    const uint64_t data_offset = offset + layout.header_bytes;
    rec.blocks.push_back({data_offset, layout.block_frames, frame, layout.block_frames - layout.overlap});
    frame += layout.block_frames - layout.overlap;
    last_overlap = layout.overlap;
    offset = data_offset + layout.data_bytes;
  }
  // The overlap of the last block is not repeated by any other: it is data.
  rec.blocks.back().frames += last_overlap;
  rec.info.nsamp = frame + last_overlap;
  return true;
}

bool open_raw(ravix_recording& rec, const ravix_open_options_t& shape, uint64_t file_bytes, std::string* problem) {
  if (shape.raw_nchan == 0 || shape.raw_nchan > kMaxChannels || shape.raw_nsig == 0 || shape.raw_nsig > kMaxSignals) {
    *problem = "shape of a headerless file: channels must be 1 to " + std::to_string(kMaxChannels) +
               " and signals 1 to " + std::to_string(kMaxSignals);
    return false;
  }
  rec.info.kind = RAVIX_FORMAT_RAW;
  rec.info.nchan = shape.raw_nchan;
  rec.info.nsig = shape.raw_nsig;
  rec.info.nbit = 8;
  // Trailing bytes that do not make a whole frame are not read.
  rec.info.nsamp = file_bytes / frame_bytes(rec.info);
  rec.blocks.push_back({0, rec.info.nsamp, 0, rec.info.nsamp});
  return true;
}

bool open_detected(ravix_recording& rec, uint64_t file_bytes, const ravix_open_options_t& options,
                   std::string* problem) {
  char head[4096] = {};
  const size_t n = size_t(std::min<uint64_t>(sizeof head, file_bytes));
  if (!read_at(rec.fd, head, n, 0, problem)) return false;
  if (looks_like_guppi(head, n)) return open_guppi(rec, file_bytes, problem);
  if (looks_like_dada(head, n)) return open_dada(rec, file_bytes, options, problem);
  if (looks_like_vdif(reinterpret_cast<const uint8_t*>(head), n)) {
    rec.source = open_vdif(rec.fd, file_bytes, options, &rec.info, problem);
    return rec.source != nullptr;
  }
  *problem = "no DADA, GUPPI or VDIF header at the start; give the shape of a headerless file";
  return false;
}

// Reads k frames from frame `first` of block b into out (TFS).
bool read_block(ravix_recording& rec, const Block& b, uint64_t first, uint64_t k, int8_t* out, std::string* problem) {
  const uint64_t frame = frame_bytes(rec.info);
  const uint64_t in_block = first - b.first_frame;
  if (rec.order == BlockOrder::TFS || rec.info.nchan == 1 || (rec.order == BlockOrder::TSF && rec.info.nsig == 1))
    return read_at(rec.fd, out, size_t(k * frame), b.data_offset + in_block * frame, problem);
  rec.scratch.resize(size_t(k * frame));
  if (rec.order == BlockOrder::TSF) {
    if (!read_at(rec.fd, rec.scratch.data(), size_t(k * frame), b.data_offset + in_block * frame, problem))
      return false;
  } else {
    // Each channel's run of k frames is contiguous in the block.
    const uint64_t run = k * rec.info.nsig * 2;
    for (uint32_t c = 0; c < rec.info.nchan; ++c) {
      const uint64_t at = b.data_offset + (c * b.block_frames + in_block) * rec.info.nsig * 2;
      if (!read_at(rec.fd, rec.scratch.data() + c * run, size_t(run), at, problem)) return false;
    }
  }
  if (rec.order == BlockOrder::TSF)
    tsf_to_tfs(rec.scratch.data(), out, k, rec.info.nchan, rec.info.nsig);
  else
    fts_to_tfs(rec.scratch.data(), out, k, rec.info.nchan, rec.info.nsig);
  return true;
}

}  // namespace

extern "C" ravix_recording_t* ravix_recording_open(const char* path, const ravix_open_options_t* options,
                                                   char* error) {
  const ravix_open_options_t defaults{};
  if (options == nullptr) options = &defaults;
  auto rec = std::make_unique<ravix_recording>();
  rec->path = path;
  rec->fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (rec->fd < 0 || fstat(rec->fd, &st) != 0) {
    set_error(error, path, std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    set_error(error, path, "not a regular file");
    return nullptr;
  }
  const uint64_t file_bytes = uint64_t(st.st_size);
  std::string problem;
  const bool raw = options->raw_nchan != 0 || options->raw_nsig != 0;
  const bool ok = raw ? open_raw(*rec, *options, file_bytes, &problem) : open_detected(*rec, file_bytes, *options, &problem);
  if (!ok) {
    set_error(error, path, problem);
    return nullptr;
  }
  return rec.release();
}

extern "C" const ravix_recording_info_t* ravix_recording_info(const ravix_recording_t* rec) { return &rec->info; }

extern "C" int64_t ravix_recording_read(ravix_recording_t* rec, int8_t* tfs, uint64_t nframes, char* error) {
  const uint64_t frame = frame_bytes(rec->info);
  const uint64_t scratch_frames = std::max<uint64_t>(1, kScratchBytes / frame);
  nframes = std::min(nframes, rec->info.nsamp - rec->position);
  if (rec->source) {
    std::string problem;
    if (!rec->source->read(rec->position, nframes, tfs, &problem)) {
      set_error(error, rec->path.c_str(), problem);
      return -1;
    }
    rec->position += nframes;
    return int64_t(nframes);
  }
  uint64_t done = 0;
  // Blocks are in frame order; find the one holding the position.
  auto block = std::upper_bound(rec->blocks.begin(), rec->blocks.end(), rec->position,
                                [](uint64_t f, const Block& b) { return f < b.first_frame; }) - 1;
  while (done < nframes) {
    while (rec->position >= block->first_frame + block->frames) ++block;
    uint64_t k = std::min(nframes - done, block->first_frame + block->frames - rec->position);
    if (rec->order != BlockOrder::TFS) k = std::min(k, scratch_frames);
    std::string problem;
    if (!read_block(*rec, *block, rec->position, k, tfs + done * frame, &problem)) {
      set_error(error, rec->path.c_str(), problem);
      return -1;
    }
    done += k;
    rec->position += k;
  }
  return int64_t(done);
}

extern "C" int ravix_recording_seek(ravix_recording_t* rec, uint64_t frame, char* error) {
  if (frame > rec->info.nsamp) {
    set_error(error, rec->path.c_str(),
              "frame " + std::to_string(frame) + " is past the end (" + std::to_string(rec->info.nsamp) + " frames)");
    return -1;
  }
  rec->position = frame;
  return 0;
}

extern "C" void ravix_recording_close(ravix_recording_t* rec) { delete rec; }
