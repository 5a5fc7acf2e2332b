// Races in shared memory: two threads of a block touch the same byte between
// the same two block barriers, at least one of them writes, and no warp
// barrier orders them (lanes of one warp that exchanged or synchronised in
// between are ordered). The host layer runs the threads of a block one after
// another between barriers, so such a pair gives the right result here and a
// wrong one on a device whose threads run at the same time.
//
// Every byte of the block's shared memory keeps the last write and up to two
// readers of the current interval between barriers. A read by a third thread
// replaces the second reader, so a write can miss a race with a reader that
// was replaced; a reported race is always real.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_CHECK_SHARED_RACES_H
#define RAVIX_HOSTGPU_INSTRUMENT_CHECK_SHARED_RACES_H

#include <cstdint>
#include <vector>

#include "instrument/access_trace.h"
#include "instrument/check_warp_order.h"

namespace ravix_host::instrument {

struct RaceWith {
  unsigned thread_linear;
  uintptr_t pc;
  AccessKind kind;
};

class SharedRaceCheck {
 public:
  void begin_block(const BlockInfo& block);
  // Every access before a block barrier is ordered before every one after.
  void block_barrier_released() { ++interval_; }
  void warp_barrier(unsigned thread_linear, uint32_t mask) { warps_.arrive(thread_linear, mask); }
  void thread_returned(unsigned thread_linear) { warps_.returned(thread_linear); }
  // Records a shared access; true when it races with an earlier one, which
  // `with` then names.
  bool access(const Access& a, RaceWith* with);

 private:
  static constexpr uint32_t kNobody = ~0u;
  struct Touch {
    uint32_t thread = kNobody;
    uint32_t clock = 0;
    uintptr_t pc = 0;
  };
  struct Byte {
    uint64_t interval = 0;  // the touches below belong to this interval only
    Touch write;
    Touch reads[2];
  };
  struct Region {
    uintptr_t begin;
    std::vector<Byte> bytes;
  };
  std::vector<Byte>& bytes_of(const Access& a);
  bool check(const Touch& earlier, AccessKind kind, unsigned thread, RaceWith* with) const;

  // Counts intervals over every block this worker runs, so that a new block
  // or barrier leaves all earlier touches behind without clearing them.
  uint64_t interval_ = 1;
  WarpOrder warps_;
  std::vector<Region> regions_;  // the dynamic shared memory and static arrays seen on this worker
};

}  // namespace ravix_host::instrument

#endif
