#include "exchange.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace ravix_cornerturn {
namespace {

// Counts and displacements of one chunk of `n` samples, in floats.
struct Layout {
  std::vector<int> send_counts, send_displs, recv_counts, recv_displs;
};

Layout layout_of(const Partition& p, int64_t rank, int64_t n) {
  Layout l;
  const int64_t own_channels = p.channels_of_rank(rank).count;
  const int64_t own_beams = p.beams_of_rank(rank).count;
  int64_t send_at = 0, recv_at = 0;
  for (int64_t r = 0; r < p.ranks; ++r) {
    const int64_t to_r = p.beams_of_rank(r).count * own_channels * n;
    const int64_t from_r = own_beams * p.channels_of_rank(r).count * n;
    l.send_counts.push_back(static_cast<int>(to_r));
    l.send_displs.push_back(static_cast<int>(send_at));
    l.recv_counts.push_back(static_cast<int>(from_r));
    l.recv_displs.push_back(static_cast<int>(recv_at));
    send_at += to_r;
    recv_at += from_r;
  }
  return l;
}

bool fill_chunk(const Partition& p, int64_t rank, int64_t first, int64_t n, float* send,
                RowEndpoints& endpoints) {
  const int64_t own_channels = p.channels_of_rank(rank).count;
  for (int64_t beam = 0; beam < p.beams; ++beam)
    for (int64_t c = 0; c < own_channels; ++c)
      if (!endpoints.fill(c, beam, first, n, send + (beam * own_channels + c) * n)) return false;
  return true;
}

bool drain_chunk(const Partition& p, int64_t rank, int64_t first, int64_t n, const Layout& l,
                 const float* recv, RowEndpoints& endpoints) {
  const int64_t own_beams = p.beams_of_rank(rank).count;
  for (int64_t r = 0; r < p.ranks; ++r) {
    const Range theirs = p.channels_of_rank(r);
    const float* block = recv + l.recv_displs[r];
    for (int64_t b = 0; b < own_beams; ++b)
      for (int64_t c = 0; c < theirs.count; ++c)
        if (!endpoints.drain(b, theirs.first + c, first, n, block + (b * theirs.count + c) * n)) return false;
  }
  return true;
}

}  // namespace

int64_t buffer_floats(const Partition& p, int64_t rank, int64_t chunk) {
  return chunk * (p.beams * p.channels_of_rank(rank).count + p.beams_of_rank(rank).count * p.channels);
}

int64_t largest_chunk(const Partition& p) {
  // Displacements run up to a whole buffer, so the buffers bound the counts.
  int64_t widest = 1;
  for (int64_t r = 0; r < p.ranks; ++r)
    widest = std::max({widest, p.beams * p.channels_of_rank(r).count, p.beams_of_rank(r).count * p.channels});
  return INT_MAX / widest;
}

bool all_ok(MPI_Comm comm, bool ok) {
  int mine = ok ? 1 : 0, every = 0;
  MPI_Allreduce(&mine, &every, 1, MPI_INT, MPI_MIN, comm);
  return every == 1;
}

Exchange::Exchange(MPI_Comm comm, const Partition& p, int64_t chunk) : comm_(comm), partition_(p), chunk_(chunk) {
  MPI_Comm_rank(comm, &rank_);
  // Left uninitialised: every float is written by a fill or by the exchange
  // before it is read, and zeroing would be one more pass over both buffers.
  send_ = std::make_unique_for_overwrite<float[]>(p.beams * p.channels_of_rank(rank_).count * chunk);
  recv_ = std::make_unique_for_overwrite<float[]>(p.beams_of_rank(rank_).count * p.channels * chunk);
}

bool Exchange::run(int64_t samples, RowEndpoints& endpoints) {
  const Partition& p = partition_;
  for (int64_t first = 0; first < samples; first += chunk_) {
    const int64_t n = std::min(chunk_, samples - first);
    const Layout l = layout_of(p, rank_, n);
    // One agreement per chunk, before the collective: a rank that could not
    // read must not leave the others waiting in MPI_Alltoallv.
    if (!all_ok(comm_, fill_chunk(p, rank_, first, n, send_.get(), endpoints))) return false;
    MPI_Alltoallv(send_.get(), l.send_counts.data(), l.send_displs.data(), MPI_FLOAT, recv_.get(),
                  l.recv_counts.data(), l.recv_displs.data(), MPI_FLOAT, comm_);
    if (!all_ok(comm_, drain_chunk(p, rank_, first, n, l, recv_.get(), endpoints))) return false;
  }
  return true;
}

}  // namespace ravix_cornerturn
