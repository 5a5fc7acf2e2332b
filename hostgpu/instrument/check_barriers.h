// Block barriers that not every thread of the block reaches. The host layer
// completes a __syncthreads once every thread that has not returned waits at
// one, whichever; a device needs every thread at the same one. Two faults
// are told apart:
// - divergent: the threads that wait together are at different
//   __syncthreads (each branch of a condition has its own);
// - skipped: a thread returned without waiting at a barrier that the others
//   then passed, after running code that they ran only after the barrier
//   (a __syncthreads inside a condition). A thread that returns early
//   without such code (`if (i >= n) return;` before the barrier) no longer
//   takes part in barriers, as on a device, and is not reported.
// At most one barrier fault is reported per block.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_CHECK_BARRIERS_H
#define RAVIX_HOSTGPU_INSTRUMENT_CHECK_BARRIERS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "instrument/access_trace.h"

namespace ravix_host::instrument {

struct BarrierFault {
  bool divergent;       // else skipped
  uintptr_t barrier_pc;  // the barrier (of the divergent pair: the one the first thread waits at)
  unsigned thread;      // a thread that waited there
  uintptr_t other_pc;   // divergent: the other barrier; skipped: the line run past the barrier
  unsigned other_thread;
  uint64_t count;       // divergent: threads at the other barrier; skipped: threads that went past
};

class BarrierCheck {
 public:
  void begin_block(const BlockInfo& block);
  void arrive(unsigned thread_linear, uintptr_t pc);
  // After the block barrier completed; true when it was divergent.
  bool released(BarrierFault* fault);
  // A global, shared or constant access; true when it shows a skipped barrier.
  bool access(const Access& a, BarrierFault* fault);
  void thread_returned(unsigned thread_linear);

 private:
  static constexpr size_t kMaxLines = 64;  // per thread and interval; more are not followed
  struct Thread {
    uint64_t interval = 0;          // of the lines below
    std::vector<uintptr_t> lines;   // pcs of its accesses in that interval
  };
  struct Waiting {
    uintptr_t pc;
    unsigned first_thread;
    uint64_t count;
  };
  struct Skipped {
    unsigned thread;
    uint64_t count;
  };

  uint64_t interval_ = 0;  // block barriers completed in this block
  bool reported_ = false;
  std::vector<Thread> threads_;
  std::vector<Waiting> waiting_;  // at the pending barrier, by barrier
  // Lines run in this interval by threads that then returned, and who.
  std::unordered_map<uintptr_t, Skipped> returned_lines_;
  // Lines that threads which went past the last barrier ran before it, and
  // the others only after it.
  std::unordered_map<uintptr_t, Skipped> past_barrier_;
  uintptr_t last_barrier_pc_ = 0;
  unsigned last_barrier_thread_ = 0;
};

}  // namespace ravix_host::instrument

#endif
