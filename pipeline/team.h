// The processes (ranks) that share one observation: each captures and
// processes its own consecutive group of the channels, and what needs every
// channel (the delay solution, the files of all channels, the report) is
// brought together through the team. A run of one process is a team of one,
// whose exchanges hand each rank's own data back.
#ifndef RAVIX_PIPELINE_TEAM_H
#define RAVIX_PIPELINE_TEAM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_split.h"

namespace pipeline {

class Team {
 public:
  virtual ~Team() = default;
  virtual uint32_t rank() const = 0;
  virtual uint32_t size() const = 0;

  // Waits until every rank has reached `stage`. A rank that does not arrive
  // in time ends the run on every rank, with a message naming it.
  virtual void meet(const std::string &stage) = 0;
  // Every rank's `bytes` bytes at `mine`, in rank order: on rank 0 (the
  // others get nothing), or on every rank when `everywhere`.
  virtual std::vector<uint8_t> gather(const void *mine, uint64_t bytes, bool everywhere) = 0;
  // `data` holds one block for each rank in rank order, bytes_to[d] bytes for
  // rank d; returns what every rank sent this one, in rank order.
  virtual std::vector<uint8_t> exchange(const void *data, const std::vector<uint64_t> &bytes_to) = 0;
  // Ends the run after an error on this rank: prints `message` (naming the
  // rank when there are several) and returns the exit status of one
  // process, or ends every rank of several.
  virtual int fail(const std::string &message) = 0;
  // What a rank undoes before the team ends it after a failure: the final
  // names its files took, once they are moved there.
  void on_failure(std::function<void()> undo) { undo_ = std::move(undo); }

  bool leads() const { return rank() == 0; }
  // Rank r's part of `total` items.
  Group part(uint32_t total, uint32_t r) const { return part_of(total, size(), r); }
  Group own_part(uint32_t total) const { return part(total, rank()); }

 protected:
  void undo() const {
    if (undo_) undo_();
  }

 private:
  std::function<void()> undo_;
};

// The team this process belongs to: the ranks of mpirun when it started
// this process (and the build has MPI), otherwise a team of one.
std::unique_ptr<Team> join_team(int &argc, char **&argv, double timeout_s);

}  // namespace pipeline

#endif
