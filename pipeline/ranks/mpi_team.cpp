#include "mpi_team.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `requests` until `deadline`, polling (MPI offers no wait with a
// limit). Returns which requests completed.
std::vector<bool> wait_until(std::vector<MPI_Request> &requests, Clock::time_point deadline) {
  std::vector<bool> done(requests.size(), false);
  for (size_t remaining = requests.size();;) {
    for (size_t i = 0; i < requests.size(); ++i) {
      if (done[i]) continue;
      int flag = 0;
      MPI_Test(&requests[i], &flag, MPI_STATUS_IGNORE);
      if (flag != 0) {
        done[i] = true;
        --remaining;
      }
    }
    if (remaining == 0 || Clock::now() >= deadline) return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int count_of(uint64_t bytes) {
  if (bytes > static_cast<uint64_t>(std::numeric_limits<int>::max()))
    throw std::runtime_error("a rank's share of an exchange exceeds 2 GiB");
  return static_cast<int>(bytes);
}

// Displacements of consecutive blocks of `counts`.
std::vector<int> offsets_of(const std::vector<int> &counts) {
  std::vector<int> offsets(counts.size(), 0);
  uint64_t at = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    offsets[i] = count_of(at);
    at += static_cast<uint64_t>(counts[i]);
  }
  count_of(at);
  return offsets;
}

}  // namespace

MpiTeam::MpiTeam(int &argc, char **&argv, double timeout_s) : timeout_s_(timeout_s) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  rank_ = static_cast<uint32_t>(rank);
  size_ = static_cast<uint32_t>(size);
}

MpiTeam::~MpiTeam() { MPI_Finalize(); }

// Every rank tells every other that it has arrived and waits `timeout`
// from its own arrival for all of them, so that the ranks missing then are
// named, rank 0 as well as any other. The lowest-numbered rank present
// names them and ends the job. A rank present arrived within `timeout` of
// any other (or it would have been missing), so the others wait as long
// again for it to do so before they end the job themselves.
void MpiTeam::meet(const std::string &stage) {
  const int tag = ++stage_;
  stage_name_ = stage;
  std::vector<int> arrivals(size_, 0);
  std::vector<MPI_Request> sends, receives;
  for (uint32_t r = 0; r < size_; ++r) {
    if (r == rank_) continue;
    sends.emplace_back();
    MPI_Isend(&stage_, 1, MPI_INT, static_cast<int>(r), tag, MPI_COMM_WORLD, &sends.back());
    receives.emplace_back();
    MPI_Irecv(&arrivals[r], 1, MPI_INT, static_cast<int>(r), tag, MPI_COMM_WORLD, &receives.back());
  }
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s_));
  const std::vector<bool> arrived = wait_until(receives, Clock::now() + limit);
  std::vector<uint32_t> present{rank_}, missing;
  for (uint32_t r = 0, i = 0; r < size_; ++r) {
    if (r == rank_) continue;
    (arrived[i++] ? present : missing).push_back(r);
  }
  if (missing.empty()) {
    MPI_Waitall(static_cast<int>(sends.size()), sends.data(), MPI_STATUSES_IGNORE);
    return;
  }
  undo();
  if (rank_ == *std::min_element(present.begin(), present.end())) {
    for (uint32_t r : missing)
      std::fprintf(stderr, "ERROR: rank %u did not reach %s within %g s\n", r, stage.c_str(), timeout_s_);
    std::fflush(stderr);
  } else {
    std::this_thread::sleep_for(limit + std::chrono::seconds(1));
  }
  MPI_Abort(MPI_COMM_WORLD, 1);
}

// The collectives run only after a meeting, so every rank is there. Should
// one stop within a collective all the same, the others do not wait for it
// for ever: after the timeout they meet once more, which names the rank
// missing and ends the job.
void MpiTeam::finish(MPI_Request &request) {
  std::vector<MPI_Request> one{request};
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s_));
  if (wait_until(one, Clock::now() + limit)[0]) return;
  const std::string stage = stage_name_;
  meet("the exchange after " + stage);
  undo();
  std::fprintf(stderr, "ERROR: rank %u: the ranks' exchange after %s did not finish within %g s\n", rank_,
               stage.c_str(), timeout_s_);
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
}

std::vector<uint8_t> MpiTeam::gather(const void *mine, uint64_t bytes, bool everywhere) {
  int count = count_of(bytes);
  std::vector<int> counts(size_, 0);
  MPI_Request request;
  if (everywhere) MPI_Iallgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
  else MPI_Igather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
  finish(request);
  const std::vector<int> offsets = offsets_of(counts);
  std::vector<uint8_t> all;
  if (everywhere || rank_ == 0) all.resize(static_cast<uint64_t>(offsets.back()) + static_cast<uint64_t>(counts.back()));
  if (everywhere)
    MPI_Iallgatherv(mine, count, MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, MPI_COMM_WORLD,
                    &request);
  else
    MPI_Igatherv(mine, count, MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, 0, MPI_COMM_WORLD,
                 &request);
  finish(request);
  return all;
}

std::vector<uint8_t> MpiTeam::exchange(const void *data, const std::vector<uint64_t> &bytes_to) {
  std::vector<int> send_counts(size_, 0);
  for (uint32_t r = 0; r < size_; ++r) send_counts[r] = count_of(bytes_to.at(r));
  std::vector<int> receive_counts(size_, 0);
  MPI_Request request;
  MPI_Ialltoall(send_counts.data(), 1, MPI_INT, receive_counts.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
  finish(request);
  const std::vector<int> send_offsets = offsets_of(send_counts);
  const std::vector<int> receive_offsets = offsets_of(receive_counts);
  std::vector<uint8_t> received(static_cast<uint64_t>(receive_offsets.back()) +
                                static_cast<uint64_t>(receive_counts.back()));
  MPI_Ialltoallv(data, send_counts.data(), send_offsets.data(), MPI_BYTE, received.data(),
                 receive_counts.data(), receive_offsets.data(), MPI_BYTE, MPI_COMM_WORLD, &request);
  finish(request);
  return received;
}

int MpiTeam::fail(const std::string &message) {
  if (size_ == 1) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
  }
  std::fprintf(stderr, "ERROR: rank %u: %s\n", rank_, message.c_str());
  std::fflush(stderr);
  undo();
  MPI_Abort(MPI_COMM_WORLD, 1);
  return 1;  // MPI_Abort ends this process too
}

}  // namespace pipeline
