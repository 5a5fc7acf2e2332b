#include "block_runner.h"

#include <boost/context/fiber.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fiber_stack.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define RAVIX_ASAN_FIBERS 1
#endif

namespace ravix_host {
namespace {

namespace ctx = boost::context;

enum class State { ready, waiting_block, waiting_warp, done };

struct Thread {
  uint3 idx;
  unsigned linear;
  State state;
  ctx::fiber fiber;   // the thread's own context, resumed by the scheduler
  ctx::fiber caller;  // the scheduler, resumed when the thread waits
  const void* stack_bottom;
  size_t stack_size;
};

struct Warp {
  uint32_t live;        // lanes that have not returned
  uint32_t arrived;     // lanes waiting at a warp barrier
  uint32_t wait_mask[32];
  uint64_t slots[32];   // values offered in a warp exchange
};

// Thrown at a wait point into the threads of a deadlocked block, so that each
// fiber unwinds its own stack and ends normally.
struct BlockAborted {};

struct Block {
  BlockCoordinates coords;
  std::vector<Thread> threads;
  std::vector<Warp> warps;
  std::unique_ptr<unsigned char, decltype(&std::free)> shared{nullptr, &std::free};
  size_t shared_capacity = 0;
  unsigned live = 0;
  unsigned block_arrived = 0;
  bool aborting = false;
  void (*trampoline)(void*) = nullptr;
  void* closure = nullptr;
  const void* scheduler_stack_bottom = nullptr;
  size_t scheduler_stack_size = 0;
};

thread_local Block block;
thread_local Thread* current = nullptr;

// ---- Sanitizer annotations of every switch between stacks ----
void enter_fiber_stack(void** fake, const Thread& t) {
#ifdef RAVIX_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake, t.stack_bottom, t.stack_size);
#else
  (void)fake;
  (void)t;
#endif
}
void back_on_scheduler_stack(void* fake) {
#ifdef RAVIX_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  (void)fake;
#endif
}
void leave_for_scheduler(void** fake) {
#ifdef RAVIX_ASAN_FIBERS
  __sanitizer_start_switch_fiber(fake, block.scheduler_stack_bottom, block.scheduler_stack_size);
#else
  (void)fake;
#endif
}
void arrived_on_fiber_stack(void* fake) {
#ifdef RAVIX_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, &block.scheduler_stack_bottom, &block.scheduler_stack_size);
#else
  (void)fake;
#endif
}

// Gives the core back to the scheduler until this thread is made ready again.
void wait(Thread& t, State why) {
  t.state = why;
  void* fake = nullptr;
  leave_for_scheduler(&fake);
  t.caller = std::move(t.caller).resume();
  arrived_on_fiber_stack(fake);
  current = &t;
  if (block.aborting) throw BlockAborted{};
}

void release_block_barrier() {
  for (Thread& t : block.threads)
    if (t.state == State::waiting_block) t.state = State::ready;
  block.block_arrived = 0;
}

// Releases the lanes of `need` when all of them wait at a warp barrier.
bool try_release_warp(Warp& w, uint32_t need, unsigned warp_index) {
  if ((w.arrived & need) != need) return false;
  for (unsigned lane = 0; lane < 32; ++lane) {
    if (need & (1u << lane)) {
      Thread& t = block.threads[warp_index * 32 + lane];
      if (t.state == State::waiting_warp) t.state = State::ready;
    }
  }
  w.arrived &= ~need;
  return true;
}

// A returned thread no longer counts at barriers: complete any barrier that
// only it was holding up.
void retire(Thread& t) {
  t.state = State::done;
  --block.live;
  if (block.block_arrived > 0 && block.block_arrived == block.live) release_block_barrier();
  unsigned warp_index = t.linear / 32;
  Warp& w = block.warps[warp_index];
  w.live &= ~(1u << (t.linear % 32));
  for (unsigned lane = 0; lane < 32; ++lane)
    if (w.arrived & (1u << lane)) try_release_warp(w, w.wait_mask[lane] & w.live, warp_index);
}

void start_thread(Thread& t) {
  t.fiber = ctx::fiber(std::allocator_arg, FiberStackAllocator{&t.stack_bottom, &t.stack_size},
                       [&t](ctx::fiber&& scheduler) {
                         arrived_on_fiber_stack(nullptr);
                         t.caller = std::move(scheduler);
                         current = &t;
                         try {
                           block.trampoline(block.closure);
                         } catch (const BlockAborted&) {
                         }
                         retire(t);
                         leave_for_scheduler(nullptr);
                         return std::move(t.caller);
                       });
#ifdef RAVIX_ASAN_FIBERS
  __asan_unpoison_memory_region(t.stack_bottom, t.stack_size);
#endif
}

void resume(Thread& t) {
  current = &t;
  void* fake = nullptr;
  enter_fiber_stack(&fake, t);
  t.fiber = std::move(t.fiber).resume();
  back_on_scheduler_stack(fake);
  current = nullptr;
}

// Round robin over the ready threads until all have returned, or none can run.
bool schedule() {
  while (block.live > 0) {
    bool progressed = false;
    for (Thread& t : block.threads) {
      if (t.state == State::ready) {
        resume(t);
        progressed = true;
      }
    }
    if (!progressed) return false;
  }
  return true;
}

void abort_waiting_threads() {
  block.aborting = true;
  for (Thread& t : block.threads)
    if (t.state != State::done) resume(t);
  block.aborting = false;
}

void prepare(const BlockCoordinates& coords, size_t shared_bytes) {
  block.coords = coords;
  unsigned n = coords.block_dim.x * coords.block_dim.y * coords.block_dim.z;
  block.threads.resize(n);
  block.warps.assign((n + 31) / 32, Warp{});
  for (unsigned i = 0; i < n; ++i) {
    Thread& t = block.threads[i];
    t.linear = i;
    t.idx = uint3{i % coords.block_dim.x, (i / coords.block_dim.x) % coords.block_dim.y,
                  i / (coords.block_dim.x * coords.block_dim.y)};
    t.state = State::ready;
    block.warps[i / 32].live |= 1u << (i % 32);
  }
  block.live = n;
  block.block_arrived = 0;
  if (shared_bytes > block.shared_capacity) {
    // Dynamic shared memory is 16-byte aligned, as on a device.
    block.shared.reset(static_cast<unsigned char*>(std::aligned_alloc(16, (shared_bytes + 15) / 16 * 16)));
    block.shared_capacity = shared_bytes;
  }
}

}  // namespace

BlockOutcome run_block(const BlockCoordinates& coords, size_t shared_bytes, void (*trampoline)(void*),
                       void* closure) {
  prepare(coords, shared_bytes);
  block.trampoline = trampoline;
  block.closure = closure;
  for (Thread& t : block.threads) start_thread(t);
  bool completed = schedule();
  if (!completed) abort_waiting_threads();
  for (Thread& t : block.threads) {
    t.fiber = ctx::fiber();
    t.caller = ctx::fiber();
  }
  return completed ? BlockOutcome::completed : BlockOutcome::deadlocked;
}

const BlockCoordinates& current_block() { return block.coords; }
const uint3& current_thread_idx() { return current->idx; }
unsigned char* dynamic_shared_memory() { return block.shared.get(); }
unsigned lane_id() { return current->linear % 32; }

void sync_block() {
  Thread& t = *current;
  if (++block.block_arrived == block.live) {
    release_block_barrier();
    return;
  }
  wait(t, State::waiting_block);
}

void sync_warp(unsigned mask) {
  Thread& t = *current;
  unsigned warp_index = t.linear / 32;
  unsigned lane = t.linear % 32;
  Warp& w = block.warps[warp_index];
  w.arrived |= 1u << lane;
  w.wait_mask[lane] = mask | (1u << lane);
  if (try_release_warp(w, w.wait_mask[lane] & w.live, warp_index)) return;
  wait(t, State::waiting_warp);
}

uint64_t warp_exchange(unsigned mask, uint64_t mine, int src) {
  Thread& t = *current;
  Warp& w = block.warps[t.linear / 32];
  w.slots[t.linear % 32] = mine;
  sync_warp(mask);
  uint64_t value = w.slots[src];
  // Nobody may offer a new value before every lane has read this one.
  sync_warp(mask);
  return value;
}

}  // namespace ravix_host
