// The beam-group files a rank writes. Each is written under a temporary name
// beside its final one and renamed only once it is complete and its size is
// checked; on failure (or SIGINT, SIGTERM, SIGHUP) the temporaries are removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "partition.h"

namespace ravix_cornerturn {

class GroupOutputs {
 public:
  GroupOutputs(const Partition& partition, int rank, int64_t samples);
  GroupOutputs(const GroupOutputs&) = delete;
  GroupOutputs& operator=(const GroupOutputs&) = delete;
  ~GroupOutputs();  // discards what was not committed

  // Creates the temporaries of the rank's groups, PREFIX.<group> to be.
  bool open(const std::string& prefix);
  bool write_header(int64_t local_group, const std::string& header);
  // Row of beam `local_beam` (counted within the rank's beams) and `channel`.
  bool write_row(int64_t local_beam, int64_t channel, int64_t first, int64_t count, const float* row);
  // Checks every temporary's size and that its final name can be given to
  // it, and closes it.
  bool finish();
  // Renames the finished temporaries to their final names.
  bool commit();
  void discard();

 private:
  struct Output {
    std::string final_path, temporary;
    int fd = -1;
    int64_t beams = 0;
  };
  bool fail(const Output& o, const char* what);

  Partition partition_;
  int rank_;
  int64_t samples_;
  std::vector<Output> outputs_;
  // For each beam of the rank: its output and its index within that group.
  std::vector<std::pair<int64_t, int64_t>> beam_place_;
};

}  // namespace ravix_cornerturn
