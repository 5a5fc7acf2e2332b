// The corner turn's exchange between ranks, one chunk of samples at a time.
//
// Each rank holds every beam of its own channels and ends with every channel
// of its own beams. Per chunk of n samples a rank fills a send buffer laid out
// as [beam][own channel][sample] (all beams, so the part bound for each rank,
// which owns consecutive beams, is one block) and receives, from each rank in
// turn, [own beam][that rank's channels][sample]; MPI_Alltoallv moves the
// blocks. Where the rows come from and go to is the caller's (files in the
// program, arrays in the benchmark), so no sample is copied more than the
// exchange itself needs.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <memory>

#include "partition.h"

namespace ravix_cornerturn {

class RowEndpoints {
 public:
  virtual ~RowEndpoints() = default;
  // Puts samples first ... first + count - 1 of `beam` of channel
  // `local_channel` (counted within the rank's channels) into `row`. False
  // after writing a message naming what failed.
  virtual bool fill(int64_t local_channel, int64_t beam, int64_t first, int64_t count, float* row) = 0;
  // Takes the same samples of `local_beam` (counted within the rank's beams)
  // of `channel` from `row`.
  virtual bool drain(int64_t local_beam, int64_t channel, int64_t first, int64_t count, const float* row) = 0;
};

// Floats a rank holds at once for chunks of `chunk` samples: the send and the
// receive buffer.
int64_t buffer_floats(const Partition& partition, int64_t rank, int64_t chunk);

// Largest chunk whose per-rank message counts fit MPI's int counts.
int64_t largest_chunk(const Partition& partition);

// The exchange of one run, with its buffers for chunks of up to `chunk`
// samples allocated once (rank `rank` of partition.ranks ranks in `comm`).
class Exchange {
 public:
  Exchange(MPI_Comm comm, const Partition& partition, int64_t chunk);

  // Moves samples 0 ... samples - 1 in chunks. A failure of fill or drain on
  // any rank stops every rank after that chunk: all return false, and the
  // ranks whose endpoints succeeded wrote nothing about it.
  bool run(int64_t samples, RowEndpoints& endpoints);

 private:
  MPI_Comm comm_;
  Partition partition_;
  int rank_ = 0;
  int64_t chunk_;
  std::unique_ptr<float[]> send_, recv_;
};

// True on every rank when `ok` is true on every rank.
bool all_ok(MPI_Comm comm, bool ok);

}  // namespace ravix_cornerturn
