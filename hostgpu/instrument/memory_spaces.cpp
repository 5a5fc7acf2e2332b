#include "instrument/memory_spaces.h"

#include <malloc.h>

#include "fiber_stack.h"
#include "runtime_state.h"

namespace ravix_host::instrument {
namespace {

bool within(uintptr_t a, const void* begin, size_t size) {
  return a - reinterpret_cast<uintptr_t>(begin) < size;
}

}  // namespace

void MemorySpaces::begin_block(const LaunchInfo& launch, uintptr_t dynamic_shared, const void* closure) {
  dynamic_shared_ = AddressRange{dynamic_shared, launch.dynamic_shared_bytes};
  // The launch's copy of the kernel's arguments: a heap block of the layer.
  closure_ = AddressRange{reinterpret_cast<uintptr_t>(closure), malloc_usable_size(const_cast<void*>(closure))};
  if (launch.id == launch_id_) return;
  launch_id_ = launch.id;
  static_shared_ = thread_local_variables();
  images_ = loaded_images();
  found_.clear();
}

Placement MemorySpaces::place(uintptr_t a, uintptr_t frame) {
  constexpr AddressRange none{0, 0};
  if (dynamic_shared_.contains(a)) return {MemorySpace::shared, dynamic_shared_};
  // What kernel code reads of the layer: its thread-local pointers to the
  // running thread's and block's indices, those indices, the arguments.
  if (within(a, &running_thread, sizeof running_thread) || within(a, &running_block, sizeof running_block) ||
      within(a, running_thread, sizeof(ThreadIndex)) || within(a, running_block, sizeof(BlockCoordinates)) ||
      closure_.contains(a))
    return {MemorySpace::runtime, none};
  // The thread's own stack: the fiber stack that holds the callback's frame
  // (kept while accesses come from it).
  if (!stack_.contains(frame) && !fiber_stack_holding(frame, &stack_.begin, &stack_.size)) stack_ = none;
  if (stack_.contains(a)) return {MemorySpace::local, none};
  for (const Placement& p : found_)
    if (p.region.contains(a)) return p;
  if (const AddressRange* r = find_range(static_shared_, a)) return {MemorySpace::shared, *r};
  Placement p{MemorySpace::unknown, none};
  if (find_allocation(a, &p.region.begin, &p.region.size))
    p.space = MemorySpace::global;
  else if (find_symbol_containing(a, &p.region.begin, &p.region.size))
    p.space = MemorySpace::constant;
  else if (find_range(images_, a))
    return {MemorySpace::runtime, none};
  else
    return p;
  found_.push_back(p);
  return p;
}

}  // namespace ravix_host::instrument
