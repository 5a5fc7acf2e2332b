// Which accesses of the lanes of one warp are ordered by the warp barriers
// (__syncwarp, the __shfl*_sync exchanges) between them: a vector clock per
// lane. A warp barrier releases its lanes together when every lane named by
// every arrived lane's mask (of those still running) has arrived, as the
// host layer releases them; each released lane then knows every other
// released lane's past, and its own clock moves on.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_CHECK_WARP_ORDER_H
#define RAVIX_HOSTGPU_INSTRUMENT_CHECK_WARP_ORDER_H

#include <array>
#include <cstdint>
#include <vector>

namespace ravix_host::instrument {

class WarpOrder {
 public:
  void begin_block(unsigned thread_count);
  void arrive(unsigned thread_linear, uint32_t mask);
  void returned(unsigned thread_linear);
  // The thread's own clock, to keep with an access it makes now.
  uint32_t clock(unsigned thread_linear) const { return warps_[thread_linear / 32].clocks[thread_linear % 32][thread_linear % 32]; }
  // Whether an access that `earlier` made at its clock `earlier_clock` is
  // ordered before what `later` does now (the same thread, or lanes of one
  // warp with a warp barrier between them).
  bool ordered(unsigned earlier, uint32_t earlier_clock, unsigned later) const {
    if (earlier == later) return true;
    if (earlier / 32 != later / 32) return false;
    return warps_[later / 32].clocks[later % 32][earlier % 32] >= earlier_clock;
  }

 private:
  struct Warp {
    uint32_t live;
    uint32_t arrived;
    std::array<uint32_t, 32> wait_mask;
    std::array<std::array<uint32_t, 32>, 32> clocks;  // [lane][what it knows of each lane]
  };
  void try_release(Warp& w, uint32_t need);

  std::vector<Warp> warps_;
};

}  // namespace ravix_host::instrument

#endif
