// Stacks for the fibers that run the threads of a block: mmap'ed with a guard
// page below (an overflow faults instead of corrupting a neighbour), and kept
// per worker thread for reuse, since every block creates one fiber a thread.
#ifndef RAVIX_HOSTGPU_FIBER_STACK_H
#define RAVIX_HOSTGPU_FIBER_STACK_H

#include <boost/context/stack_context.hpp>

#include <cstddef>
#include <cstdint>

#include "address_sanitizer.h"

namespace ravix_host {

// Usable bytes of one fiber stack. Sanitizers enlarge frames.
#ifdef RAVIX_HOSTGPU_ASAN
constexpr size_t kFiberStackBytes = 256 * 1024;
#else
constexpr size_t kFiberStackBytes = 64 * 1024;
#endif

// A stack allocator in the form Boost.Context expects; it also reports the
// usable range of the stack it handed out, for the sanitizer's annotations.
struct FiberStackAllocator {
  const void** bottom;
  size_t* size;
  boost::context::stack_context allocate();
  void deallocate(boost::context::stack_context& sctx) noexcept;
};

// Makes the calling thread's cache of stacks now, if it has none yet, so that
// it outlives the thread-local objects made after it: those may still give
// stacks back when the thread ends.
void make_stack_cache();

#ifdef RAVIX_INSTRUMENTED
// The usable range of the calling worker's fiber stack that holds `address`
// (for the instrumented build, which tells a thread's locals apart).
bool fiber_stack_holding(uintptr_t address, uintptr_t* begin, size_t* size);
#endif

}  // namespace ravix_host

#endif
