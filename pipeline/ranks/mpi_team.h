// The team of an MPI run: the ranks of MPI_COMM_WORLD, each meeting the
// others at every stage within a time limit.
#ifndef RAVIX_PIPELINE_MPI_TEAM_H
#define RAVIX_PIPELINE_MPI_TEAM_H

#include <mpi.h>

#include "team.h"

namespace pipeline {

class MpiTeam final : public Team {
 public:
  // Initialises MPI; `timeout_s` bounds every wait at a stage.
  MpiTeam(int &argc, char **&argv, double timeout_s);
  ~MpiTeam() override;  // finalises MPI
  MpiTeam(const MpiTeam &) = delete;
  MpiTeam &operator=(const MpiTeam &) = delete;

  uint32_t rank() const override { return rank_; }
  uint32_t size() const override { return size_; }
  void meet(const std::string &stage) override;
  std::vector<uint8_t> gather(const void *mine, uint64_t bytes, bool everywhere) override;
  std::vector<uint8_t> exchange(const void *data, const std::vector<uint64_t> &bytes_to) override;
  int fail(const std::string &message) override;

 private:
  uint32_t rank_ = 0;
  uint32_t size_ = 1;
  double timeout_s_;
  // Waits for a collective of the current stage, at most the timeout.
  void finish(MPI_Request &request);

  int stage_ = 0;  // meetings so far: each meeting's messages are tagged with its number
  std::string stage_name_;  // of the last meeting
};

}  // namespace pipeline

#endif
