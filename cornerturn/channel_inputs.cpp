/*
 * Opens a rank's share of the channel files, checks each file's size against the beam count, and
 * keeps descriptor, sample count and header in files_, from which read_row later turns a beam and
 * sample into a byte offset. The order of files_ is the rank's local channel numbering, so open
 * must have succeeded before any sample count, header or row is asked for; the index is not
 * checked.
 */
#include "channel_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_layout.h"
#include "io_at.h"

namespace ravix_cornerturn {

ChannelInputs::~ChannelInputs() {
  for (const File& f : files_)
    if (f.fd >= 0) ::close(f.fd);
}

bool ChannelInputs::open(const std::vector<std::string>& paths, Range own, int64_t beams, int rank) {
  rank_ = rank;
  // `own` indexes the full list of paths: {4, 2} opens paths[4] and paths[5] as local channels 0
  // and 1.
  for (int64_t c = own.first; c < own.end(); ++c)
    if (!open_one(paths[c], beams)) return false;
  return true;
}

bool ChannelInputs::open_one(const std::string& path, int64_t beams) {
  File f;
  f.path = path;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    std::fprintf(stderr, "ERROR: rank %d: could not open %s for reading: %s\n", rank_, path.c_str(),
                 std::strerror(errno));
    return false;
  }
  files_.push_back(f);  // closed by the destructor from here on
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "ERROR: rank %d: %s is not a regular file\n", rank_, path.c_str());
    return false;
  }
  const int64_t data_bytes = st.st_size - kHeaderBytes;
  const int64_t row_bytes = beams * int64_t{sizeof(float)};
  // With 3 beams a row is 12 bytes, so a file of 4216 bytes has 120 data bytes and 10 samples per
  // beam. A file of the header alone passes with 0 samples.
  if (data_bytes < 0 || data_bytes % row_bytes != 0) {
    std::fprintf(stderr,
                 "ERROR: rank %d: %s holds %lld bytes, not a %lld-byte header and whole samples of %lld beams of "
                 "floats\n",
                 rank_, path.c_str(), static_cast<long long>(st.st_size), static_cast<long long>(kHeaderBytes),
                 static_cast<long long>(beams));
    return false;
  }
  // files_ holds a copy of f, so the results must go into that copy.
  File& kept = files_.back();
  kept.samples = data_bytes / row_bytes;
  kept.header.resize(kHeaderBytes);
  if (!read_at(kept.fd, kept.header.data(), kHeaderBytes, 0)) {
    std::fprintf(stderr, "ERROR: rank %d: could not read the header of %s: %s\n", rank_, path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

bool ChannelInputs::read_row(int64_t local_channel, int64_t beam, int64_t first, int64_t count, float* row) const {
  const File& f = files_[local_channel];
  if (read_at(f.fd, row, count * int64_t{sizeof(float)}, channel_file_offset(f.samples, beam, first))) return true;
  std::fprintf(stderr, "ERROR: rank %d: could not read beam %lld of %s: %s\n", rank_, static_cast<long long>(beam),
               f.path.c_str(), errno != 0 ? std::strerror(errno) : "the file is shorter than it was");
  return false;
}

}  // namespace ravix_cornerturn
