// The access stream of the instrumented host build (CMake option
// RAVIX_INSTRUMENTED): every load and store that a kernel's own code makes,
// attributed to its launch, block, thread, warp and lane, to its instruction,
// and to the memory space it falls in; with the events of the launch around
// it (blocks starting and ending, barriers, threads returning).
//
// Observers register for the stream. Their calls come from the threads that
// run the kernels:
// - launch_begin and launch_end on the thread that runs the launch, before
//   the first block starts and after the last one has ended;
// - everything of one block (block_begin, the accesses and barriers of its
//   threads, thread_returned, block_end) on one worker thread, in the order
//   it happens there; different blocks of a launch run at the same time on
//   different workers, so an observer keeps per-block state per BlockInfo
//   (or per worker thread) and merges under its own lock.
// An observer that finds a fault returns an error from launch_end: the
// launch then reports it at the next synchronising call that covers it, as a
// device error would.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_ACCESS_TRACE_H
#define RAVIX_HOSTGPU_INSTRUMENT_ACCESS_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_cuda_runtime.h"

namespace ravix_host::instrument {

enum class AccessKind : uint8_t { load, store };

enum class MemorySpace : uint8_t {
  global,    // inside an allocation of cudaMalloc
  shared,    // inside the block's dynamic shared memory or one of its static __shared__ arrays
  constant,  // inside a registered __constant__ table
  local,     // on the running thread's own stack
  runtime,   // the host layer's own state that kernel code reads (its indices, the launch's arguments)
  unknown,   // none of these: outside every allocation, array and table
};
const char* space_name(MemorySpace space);

struct LaunchInfo {
  uint64_t id;  // 1, 2, ... in the order launches start running in the process
  std::string module;
  std::string kernel;
  dim3 grid;
  dim3 block;
  size_t dynamic_shared_bytes;  // as requested by the launch
  size_t static_shared_bytes;   // as registered with the kernel
};

struct BlockInfo {
  const LaunchInfo* launch;
  uint3 block_idx;
  unsigned thread_count;
  uintptr_t dynamic_shared_begin;  // the launch's dynamic_shared_bytes start here
};

// One load or store of one thread. Accesses that do not run in a kernel's
// thread (host code, the runtime itself) are not reported.
struct Access {
  uintptr_t address;
  uint32_t size;  // bytes
  AccessKind kind;
  MemorySpace space;
  // The region of `space` that holds the address: the allocation, the shared
  // array (or the dynamic shared memory), the constant table; 0 and 0 for
  // local, runtime and unknown.
  uintptr_t region_begin;
  size_t region_size;
  uintptr_t pc;  // inside the instrumented access's call (return address - 1); source_location.h maps it to a line
  const BlockInfo* block;
  uint3 thread_idx;
  unsigned thread_linear;  // x fastest, then y, then z
  unsigned warp;           // thread_linear / 32
  unsigned lane;           // thread_linear % 32
  uint64_t block_barriers;  // __syncthreads this thread has arrived at so far in the block
  uint64_t warp_barriers;   // warp barriers (__syncwarp, __shfl*_sync) it has arrived at so far
  uint64_t occurrence;      // 0, 1, ...: how often this thread ran this pc since its last __syncthreads
};

enum class BarrierKind : uint8_t { block, warp };

// A thread arrives at a barrier. Its counts in the Access records after this
// are one higher. `pc` is the call of the barrier in the kernel's code.
struct BarrierEvent {
  const BlockInfo* block;
  BarrierKind kind;
  unsigned thread_linear;
  uint32_t mask;   // a warp barrier's lanes (those of __syncwarp or the shuffle); all ones for a block barrier
  bool exchange;   // a warp barrier that exchanges values (a shuffle)
  uintptr_t pc;
  uint64_t count;  // the thread's count of barriers of this kind, this one included
};

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void launch_begin(const LaunchInfo&) {}
  // A status other than cudaSuccess fails the launch (the first one any
  // observer returns is kept).
  virtual cudaError_t launch_end(const LaunchInfo&) { return cudaSuccess; }
  virtual void block_begin(const BlockInfo&) {}
  virtual void access(const Access&) {}
  virtual void barrier(const BarrierEvent&) {}
  // Every waiting thread of the block has arrived at the block barrier and
  // all are released (threads that returned no longer count).
  virtual void block_barrier_released(const BlockInfo&) {}
  // `block_barriers`: how many __syncthreads the thread arrived at in all.
  virtual void thread_returned(const BlockInfo&, unsigned /*thread_linear*/, uint64_t /*block_barriers*/) {}
  // `deadlocked`: the block was stopped with threads still waiting.
  virtual void block_end(const BlockInfo&, bool /*deadlocked*/) {}
};

// Observers see the launches that start after they are added. Not to be
// called while a kernel runs.
void add_observer(Observer* observer);
void remove_observer(Observer* observer);

}  // namespace ravix_host::instrument

#endif
