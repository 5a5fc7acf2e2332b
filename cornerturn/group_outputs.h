// The beam-group files a rank writes. Each is written as an unnamed file in
// its final directory, so that a rank ended in any way (even by SIGKILL, as
// mpirun ends the others soon after one dies) leaves nothing; once complete
// and its size checked, it gets a temporary name beside its final one, and
// then that name is renamed. On failure (or SIGINT, SIGTERM, SIGHUP) named
// temporaries are removed. Where the file system has no unnamed files, the
// files are named temporaries from the start.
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
  // it, gives it a temporary name, and closes it.
  bool finish();
  // Renames the finished temporaries to their final names.
  bool commit();
  void discard();

 private:
  struct Output {
    std::string final_path;
    std::string temporary;  // empty while the file is unnamed
    int fd = -1;
    int64_t beams = 0;
  };
  bool fail(const Output& o, const char* what);
  // Adds `name` to the temporaries that SIGINT, SIGTERM or SIGHUP remove;
  // called with those signals blocked.
  void register_temporary(const std::string& name);
  // Links the unnamed file of `o` under a temporary name.
  bool name_temporary(Output& o);

  Partition partition_;
  int rank_;
  int64_t samples_;
  std::vector<Output> outputs_;
  std::vector<std::string> registered_;
  // For each beam of the rank: its output and its index within that group.
  std::vector<std::pair<int64_t, int64_t>> beam_place_;
};

}  // namespace ravix_cornerturn
