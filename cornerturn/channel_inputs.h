// The per-channel beam files a rank reads: opened and sized once, then read
// row by row (one beam, a chunk of samples).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "partition.h"

namespace ravix_cornerturn {

class ChannelInputs {
 public:
  ChannelInputs() = default;
  ChannelInputs(const ChannelInputs&) = delete;
  ChannelInputs& operator=(const ChannelInputs&) = delete;
  ~ChannelInputs();

  // Opens the files paths[own.first ...] and reads their headers. A file
  // that is not a regular file, is shorter than its header or holds no
  // whole number of beams x float samples is refused. False after a message
  // naming `rank` and the file.
  bool open(const std::vector<std::string>& paths, Range own, int64_t beams, int rank);

  // Samples per beam of the rank's local_channel-th file.
  int64_t samples(int64_t local_channel) const { return files_[local_channel].samples; }
  // Its header block, kHeaderBytes bytes.
  const std::string& header(int64_t local_channel) const { return files_[local_channel].header; }

  bool read_row(int64_t local_channel, int64_t beam, int64_t first, int64_t count, float* row) const;

 private:
  struct File {
    std::string path;
    int fd = -1;
    int64_t samples = 0;
    std::string header;
  };
  bool open_one(const std::string& path, int64_t beams);
  std::vector<File> files_;
  int rank_ = 0;
};

}  // namespace ravix_cornerturn
