#include "mpi_team.h"

#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// Tags of a meeting's messages: the arrival of each rank at rank 0, and rank
// 0's answer once all have arrived.
constexpr int kArrivedTag = 1;
constexpr int kGoTag = 2;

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

// Every rank tells rank 0 it has arrived; rank 0 answers all once every
// rank has. Rank 0 waits `timeout` from its own arrival and names the ranks
// missing then; the others wait twice as long for the answer, so that rank
// 0, when alive, names the missing rank before anyone names rank 0.
void MpiTeam::meet(const std::string &stage) {
  const int tag_base = 4 * ++stage_;
  const auto timeout = std::chrono::duration<double>(timeout_s_);
  int token = stage_;
  if (rank_ == 0) {
    std::vector<int> arrivals(size_, 0);
    std::vector<MPI_Request> requests;
    for (uint32_t r = 1; r < size_; ++r) {
      requests.emplace_back();
      MPI_Irecv(&arrivals[r], 1, MPI_INT, static_cast<int>(r), tag_base + kArrivedTag, MPI_COMM_WORLD,
                &requests.back());
    }
    const std::vector<bool> done =
        wait_until(requests, Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
    for (uint32_t r = 1; r < size_; ++r) {
      if (done[r - 1]) continue;
      std::fprintf(stderr, "ERROR: rank %u did not reach %s within %g s\n", r, stage.c_str(), timeout_s_);
      std::fflush(stderr);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
    for (uint32_t r = 1; r < size_; ++r)
      MPI_Send(&token, 1, MPI_INT, static_cast<int>(r), tag_base + kGoTag, MPI_COMM_WORLD);
    return;
  }
  MPI_Send(&token, 1, MPI_INT, 0, tag_base + kArrivedTag, MPI_COMM_WORLD);
  std::vector<MPI_Request> answer(1);
  MPI_Irecv(&token, 1, MPI_INT, 0, tag_base + kGoTag, MPI_COMM_WORLD, &answer[0]);
  if (!wait_until(answer, Clock::now() + std::chrono::duration_cast<Clock::duration>(2 * timeout))[0]) {
    std::fprintf(stderr, "ERROR: rank 0 did not reach %s within %g s\n", stage.c_str(), 2 * timeout_s_);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

std::vector<uint8_t> MpiTeam::gather(const std::vector<uint8_t> &mine, bool everywhere) {
  int count = count_of(mine.size());
  std::vector<int> counts(size_, 0);
  if (everywhere) MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  else MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  const std::vector<int> offsets = offsets_of(counts);
  std::vector<uint8_t> all;
  if (everywhere || rank_ == 0) all.resize(static_cast<uint64_t>(offsets.back()) + static_cast<uint64_t>(counts.back()));
  if (everywhere)
    MPI_Allgatherv(mine.data(), count, MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, MPI_COMM_WORLD);
  else
    MPI_Gatherv(mine.data(), count, MPI_BYTE, all.data(), counts.data(), offsets.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
  return all;
}

std::vector<uint8_t> MpiTeam::exchange(const std::vector<std::vector<uint8_t>> &parts) {
  std::vector<int> send_counts(size_, 0);
  std::vector<uint8_t> sending;
  for (uint32_t r = 0; r < size_; ++r) {
    send_counts[r] = count_of(parts.at(r).size());
    sending.insert(sending.end(), parts[r].begin(), parts[r].end());
  }
  std::vector<int> receive_counts(size_, 0);
  MPI_Alltoall(send_counts.data(), 1, MPI_INT, receive_counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  const std::vector<int> send_offsets = offsets_of(send_counts);
  const std::vector<int> receive_offsets = offsets_of(receive_counts);
  std::vector<uint8_t> received(static_cast<uint64_t>(receive_offsets.back()) +
                                static_cast<uint64_t>(receive_counts.back()));
  MPI_Alltoallv(sending.data(), send_counts.data(), send_offsets.data(), MPI_BYTE, received.data(),
                receive_counts.data(), receive_offsets.data(), MPI_BYTE, MPI_COMM_WORLD);
  return received;
}

void MpiTeam::fail(const std::string &message) {
  std::fprintf(stderr, "ERROR: rank %u: %s\n", rank_, message.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();  // MPI_Abort does not return
}

}  // namespace pipeline
