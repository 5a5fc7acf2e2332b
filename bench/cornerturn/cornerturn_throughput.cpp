// Throughput of the corner turn on the ranks it runs on, beside what moving
// the same bytes costs with MPI_Alltoall (equal blocks, no reordering) and
// with memcpy, both through buffers of one chunk as the exchange uses.
//   mpirun -np N cornerturn_throughput [CHANNELS BEAMS GROUPS SAMPLES CHUNK REPEATS]
// Rank 0 prints one line per measurement: seconds per pass (the slowest
// rank's), bytes each rank sends per second, and the ratio to MPI_Alltoall.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "exchange.h"
#include "partition.h"

namespace {

using namespace ravix_cornerturn;

// Rows in memory laid out as the files hold them: each own channel's beams
// one after another, each own beam's channels one after another.
class MemoryEndpoints : public RowEndpoints {
 public:
  MemoryEndpoints(const Partition& p, int rank, int64_t samples)
      : samples_(samples),
        channels_(p.channels),
        beams_(p.beams),
        in_(p.channels_of_rank(rank).count * p.beams * samples, 1.0f),
        out_(p.beams_of_rank(rank).count * p.channels * samples) {}
  bool fill(int64_t local_channel, int64_t beam, int64_t first, int64_t count, float* row) override {
    std::memcpy(row, &in_[(local_channel * beams_ + beam) * samples_ + first], count * sizeof(float));
    return true;
  }
  bool drain(int64_t local_beam, int64_t channel, int64_t first, int64_t count, const float* row) override {
    std::memcpy(&out_[(local_beam * channels_ + channel) * samples_ + first], row, count * sizeof(float));
    return true;
  }

 private:
  int64_t samples_, channels_, beams_;
  std::vector<float> in_, out_;
};

// The exchange alone: rows are neither copied in nor out. One store per row
// makes the send buffer real memory, as a read into it would; untouched
// pages would all be the kernel's one zero page, always in cache.
class NoEndpoints : public RowEndpoints {
 public:
  bool fill(int64_t, int64_t, int64_t, int64_t, float* row) override {
    row[0] = 1.0f;
    return true;
  }
  bool drain(int64_t, int64_t, int64_t, int64_t, const float*) override { return true; }
};

// Best of `repeats` passes, each timed by its slowest rank.
double best_seconds(int repeats, const std::function<void()>& pass) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    pass();
    double mine = MPI_Wtime() - start, slowest = 0;
    MPI_Allreduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    best = std::min(best, slowest);
  }
  return best;
}

int64_t arg(int argc, char** argv, int i, int64_t fallback) { return argc > i ? std::atoll(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const Partition p{arg(argc, argv, 1, 64), arg(argc, argv, 2, 128), arg(argc, argv, 3, 8), ranks};
  const int64_t samples = arg(argc, argv, 4, 2048), chunk = arg(argc, argv, 5, 512);
  const int repeats = static_cast<int>(arg(argc, argv, 6, 10));

  MemoryEndpoints memory(p, rank, samples);
  NoEndpoints none;
  // Buffers allocated once, as in a run over a long file; the best pass is
  // one after the first has brought every page in.
  Exchange turner(MPI_COMM_WORLD, p, chunk);
  const double turn = best_seconds(repeats, [&] { turner.run(samples, memory); });
  const double exchange = best_seconds(repeats, [&] { turner.run(samples, none); });

  // The same bytes in equal blocks: per chunk every rank sends 1/ranks of
  // all rows' samples, split evenly among the ranks.
  const int64_t chunks = (samples + chunk - 1) / chunk;
  const int64_t block = p.channels * p.beams * chunk / (int64_t{ranks} * ranks);
  std::vector<float> send(block * ranks, 1.0f), recv(block * ranks);
  const double alltoall = best_seconds(repeats, [&] {
    for (int64_t c = 0; c < chunks; ++c)
      MPI_Alltoall(send.data(), static_cast<int>(block), MPI_FLOAT, recv.data(), static_cast<int>(block), MPI_FLOAT,
                   MPI_COMM_WORLD);
  });

  // The same bytes through buffers of the same size, so that all three move
  // data between buffers that stay in cache alike.
  const int64_t rank_floats = p.channels * p.beams * samples / ranks;
  const double copy = best_seconds(repeats, [&] {
    for (int64_t c = 0; c < chunks; ++c) std::memcpy(recv.data(), send.data(), send.size() * sizeof(float));
  });

  if (rank == 0) {
    const double bytes = static_cast<double>(rank_floats) * sizeof(float);
    std::printf("cornerturn_throughput: %d ranks, %lld channels x %lld beams x %lld samples in %lld groups, "
                "chunks of %lld samples, %.1f MB per rank\n",
                ranks, static_cast<long long>(p.channels), static_cast<long long>(p.beams),
                static_cast<long long>(samples), static_cast<long long>(p.groups), static_cast<long long>(chunk),
                bytes / 1e6);
    std::printf("%-34s %12s %12s %14s\n", "measurement", "seconds", "MB/s/rank", "vs_alltoall");
    const auto row = [&](const char* name, double seconds) {
      std::printf("%-34s %12.6f %12.1f %14.3f\n", name, seconds, bytes / seconds / 1e6, alltoall / seconds);
    };
    row("corner turn (rows in and out)", turn);
    row("corner turn exchange alone", exchange);
    row("MPI_Alltoall of the same bytes", alltoall);
    row("memcpy of the same bytes", copy);
    std::fflush(stdout);
  }
  MPI_Finalize();
  return 0;
}
