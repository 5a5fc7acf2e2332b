// The team of a run in one process, and the choice of team: MPI's ranks when
// mpirun started this process (and the build has MPI), else this process.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "team.h"

#ifdef RAVIX_PIPELINE_MPI
#include "mpi_team.h"
#endif

namespace pipeline {

namespace {

class SoloTeam final : public Team {
 public:
  uint32_t rank() const override { return 0; }
  uint32_t size() const override { return 1; }
  void meet(const std::string &) override {}
  std::vector<uint8_t> gather(const void *mine, uint64_t bytes, bool) override { return copy(mine, bytes); }
  std::vector<uint8_t> exchange(const void *data, const std::vector<uint64_t> &bytes_to) override {
    return copy(data, bytes_to.at(0));
  }

 private:
  static std::vector<uint8_t> copy(const void *data, uint64_t bytes) {
    const auto *first = static_cast<const uint8_t *>(data);
    return {first, first + bytes};
  }
  int fail(const std::string &message) override {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
  }
};

// Open MPI's launcher (and PMIx's) tells each process it starts its place.
bool started_by_mpirun() {
  return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr;
}

}  // namespace

std::unique_ptr<Team> join_team(int &argc, char **&argv, double timeout_s) {
  if (!started_by_mpirun()) return std::make_unique<SoloTeam>();
#ifdef RAVIX_PIPELINE_MPI
  return std::make_unique<MpiTeam>(argc, argv, timeout_s);
#else
  (void)argc;
  (void)argv;
  (void)timeout_s;
  throw std::runtime_error("started by mpirun, but this ravix_pipeline was built without MPI");
#endif
}

}  // namespace pipeline
