#include "block_runner.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "context_switch.h"
#include "fiber_stack.h"
#include "instrument/hooks.h"

namespace ravix_host {

__thread ThreadIndex* running_thread = nullptr;
__thread const BlockCoordinates* running_block = nullptr;

namespace {

// A thread is started only when its turn comes. Threads run on "runners":
// contexts that start one unstarted thread after another on the same stack, so
// threads that never wait cost a call each on one cache-hot stack. A thread
// that waits keeps its runner's stack until it returns; the core then passes
// directly to the next ready thread, or to a new runner that starts the next
// unstarted thread.
enum class State { running, waiting_block, waiting_warp, done };

// Its indices come first, where kernels read them through running_thread.
struct Thread : ThreadIndex {
  State state;
  Thread* next;        // link in the ready queue or among the block barrier's waiters
  Context context;     // where the thread goes on, while it waits or is ready
};

// First-in first-out list of threads, linked through Thread::next.
struct ThreadQueue {
  Thread* head = nullptr;
  Thread* tail = nullptr;

  void push(Thread* t) {
    t->next = nullptr;
    if (tail)
      tail->next = t;
    else
      head = t;
    tail = t;
  }
  Thread* pop() {
    Thread* t = head;
    if (t) {
      head = t->next;
      if (!head) tail = nullptr;
    }
    return t;
  }
  // Moves all of `other` to the end of this queue, in order.
  void append(ThreadQueue& other) {
    if (!other.head) return;
    if (tail)
      tail->next = other.head;
    else
      head = other.head;
    tail = other.tail;
    other = ThreadQueue{};
  }
};

struct Warp {
  uint32_t live;        // lanes that have not returned
  uint32_t arrived;     // lanes waiting at a warp barrier
  uint32_t exchanging;  // arrived lanes that take part in a warp exchange
  uint32_t wait_mask[32];
  uint32_t source[32];     // the lane each exchanging lane reads from
  uint64_t offered[32];    // values offered in a warp exchange
  uint64_t received[32];   // what each lane got, filled in by the lane that releases the warp
  // Set by the lanes of a warp collective: what the releasing lane runs over
  // the offered slots in place of reading each lane's source.
  WarpCombine combine;
  const void* combine_arg;
};

// Thrown at a wait point into the threads of a deadlocked block, so that each
// thread unwinds its own stack and ends normally.
struct BlockAborted {};

struct Block {
  BlockCoordinates coords;
  std::vector<Thread> threads;
  std::vector<Warp> warps;
  std::unique_ptr<unsigned char, decltype(&std::free)> shared{nullptr, &std::free};
  size_t shared_capacity = 0;
  unsigned thread_count = 0;
  unsigned started = 0;
  unsigned live = 0;
  unsigned block_arrived = 0;
  ThreadQueue ready;
  ThreadQueue barrier_waiters;
  bool aborting = false;
  void (*trampoline)(void*) = nullptr;
  void* closure = nullptr;
  // The worker's own context, continued when no thread can run any more.
  Context worker;
  // The runner that starts the next unstarted thread.
  Context new_runner;
  // Runners with nothing left to start, parked for the next blocks instead of
  // ending: their stacks stay warm and need no setting up. They stay parked
  // from launch to launch and end with the worker thread.
  std::vector<Context> idle_runners;
  bool closing = false;  // parked runners are continued to end
  // The waiting stacks of the block's threads outgrow the first-level cache
  // (a few cache lines each), so the next stacks are loaded ahead.
  bool stacks_outgrow_cache = false;
};

// The block this worker runs: a plain pointer, since a thread_local object
// with a constructor is reached through an initialisation check at every
// access, and this is read at every switch.
thread_local Block* block = nullptr;

// The thread running now, which running_thread points to.
Thread& current() { return static_cast<Thread&>(*running_thread); }
void set_current(Thread& t) { running_thread = &t; }

Context run_threads();

// Where the core goes next. A parked runner always goes on at the one place
// where it parked, so it is continued by a jump, which the processor
// predicts; the others by a return to where they called the switch from.
struct Next {
  Context* context;
  bool by_jump;
};

inline void go(Next next, Context* mine) {
  if (next.by_jump)
    switch_by_jump(next.context, mine);
  else
    switch_context(next.context, mine);
}

__attribute__((noinline)) Next runner() {
  if (block->idle_runners.empty()) {
    block->new_runner = new_context(run_threads);
    return {&block->new_runner, false};
  }
  block->new_runner = std::move(block->idle_runners.back());
  block->idle_runners.pop_back();
  // Likewise the runner that starts the thread after.
  if (block->stacks_outgrow_cache && !block->idle_runners.empty()) block->idle_runners.back().prefetch();
  return {&block->new_runner, true};
}

// What runs next when the current thread stops: a ready thread, else (when
// allowed) a runner for the unstarted threads, else the worker, which finds
// the block completed or deadlocked.
// `load_ahead`: the threads that wait may be many (a block barrier, or
// threads returning after one), so the stack of the thread after the next is
// loaded now; the lanes of one warp that exchange values have theirs in cache.
// Inlined into every waiting point, which otherwise keeps one more frame on
// each waiting stack; starting a runner is the rarer, out-of-line path.
__attribute__((always_inline)) inline Next next_target(bool may_start, bool load_ahead = true) {
  if (Thread* t = block->ready.pop()) {
    t->state = State::running;
    // Set here, not by the thread: one waiting at a block barrier returns
    // into its kernel straight from the switch.
    set_current(*t);
    if (load_ahead && block->stacks_outgrow_cache && block->ready.head) block->ready.head->context.prefetch();
    return {&t->context, false};
  }
  if (may_start && block->started < block->thread_count) return runner();
  return {&block->worker, false};
}

// Gives up the core until this thread is made ready again and resumed.
void wait(Thread& t, State why) {
  t.state = why;
  go(next_target(true, why != State::waiting_warp), &t.context);
  if (block->aborting) throw BlockAborted{};
}

#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
// Where a thread that waits at a block barrier goes on when its block is
// stopped: it unwinds from its __syncthreads.
[[noreturn]] void throw_block_aborted() { throw BlockAborted{}; }
#endif

void release_block_barrier() {
  block->ready.append(block->barrier_waiters);
  block->block_arrived = 0;
  instrument_hooks::block_barrier_released();
}

// Releases the lanes of `need`, which all wait at a warp barrier; the lanes
// that exchange values receive theirs now, so they need no second barrier
// before the values may be offered anew.
__attribute__((noinline)) void release_warp(Warp& w, uint32_t need, unsigned warp_index) {
  if (w.combine != nullptr && (need & w.exchanging) != 0) {
    w.combine(w.offered, w.received, need & w.exchanging, w.combine_arg);
    w.combine = nullptr;
  } else {
    for (uint32_t m = need & w.exchanging; m; m &= m - 1) {
      unsigned lane = static_cast<unsigned>(__builtin_ctz(m));
      w.received[lane] = w.offered[w.source[lane]];
    }
  }
  // The released lanes are linked here and appended to the ready queue at
  // once, in lane order.
  ThreadQueue released;
  for (uint32_t m = need; m; m &= m - 1) {
    Thread& t = block->threads[warp_index * 32 + static_cast<unsigned>(__builtin_ctz(m))];
    if (t.state == State::waiting_warp) {
      t.state = State::running;
      released.push(&t);
    }
  }
  block->ready.append(released);
  w.arrived &= ~need;
  w.exchanging &= ~need;
}

// Every lane arriving at a warp barrier checks; only the last one releases.
inline bool try_release_warp(Warp& w, uint32_t need, unsigned warp_index) {
  if ((w.arrived & need) != need) return false;
  release_warp(w, need, warp_index);
  return true;
}

// A returned thread no longer counts at barriers: complete any barrier that
// only it was holding up.
void retire(Thread& t) {
  instrument_hooks::thread_returned(t.linear);
  t.state = State::done;
  --block->live;
  if (block->aborting) return;
  if (block->block_arrived > 0 && block->block_arrived == block->live) release_block_barrier();
  unsigned warp_index = t.linear / 32;
  Warp& w = block->warps[warp_index];
  w.live &= ~(1u << (t.linear % 32));
  for (uint32_t m = w.arrived; m; m &= m - 1) {
    unsigned lane = static_cast<unsigned>(__builtin_ctz(m));
    if (w.arrived & (1u << lane)) try_release_warp(w, w.wait_mask[lane] & w.live, warp_index);
  }
}

// A thread's index follows from its linear number alone, so that starting a
// thread reads nothing that the start of the one before has just written
// (a load of the index as a whole, right after a store to part of it, waits
// for that store to reach the cache). One-dimensional blocks, nearly all of
// them, skip the two divisions.
Thread& start_next_thread() {
  const unsigned linear = block->started++;
  Thread& t = block->threads[linear];
  t.linear = linear;
  const dim3& dim = block->coords.block_dim;
  if (dim.y == 1 && dim.z == 1) {
    t.idx = uint3{linear, 0, 0};
  } else {
    const unsigned rows = linear / dim.x;
    t.idx = uint3{linear % dim.x, rows % dim.y, rows / dim.y};
  }
  t.state = State::running;
  return t;
}

// A runner: starts unstarted threads one after another on its stack, then
// passes the core on and parks until a block needs it again, or ends.
Context run_threads() {
  for (;;) {
    while (block->started < block->thread_count) {
      Thread& t = start_next_thread();
      set_current(t);
      try {
        block->trampoline(block->closure);
      } catch (const BlockAborted&) {
      }
      retire(t);
    }
    if (block->closing) return std::move(*next_target(false).context);
    // The next ready thread waits at a barrier, as the thread after it
    // will, rather than at this call: a jump there is predicted.
    Context* next = next_target(false).context;
    block->idle_runners.emplace_back();
    switch_by_jump(next, &block->idle_runners.back());
  }
}

// Every thread that still waits is resumed to unwind and return.
void abort_waiting_threads() {
  block->aborting = true;
  block->barrier_waiters = ThreadQueue{};
  for (Thread& t : block->threads) {
#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
    if (t.state == State::waiting_block) divert(&t.context, throw_block_aborted);
#endif
    if (t.state == State::waiting_block || t.state == State::waiting_warp) block->ready.push(&t);
  }
  switch_context(next_target(false).context, &block->worker);
  block->aborting = false;
}

void prepare(const BlockCoordinates& coords, size_t shared_bytes) {
  block->coords = coords;
  unsigned n = coords.block_dim.x * coords.block_dim.y * coords.block_dim.z;
  block->threads.resize(n);
  block->warps.resize((n + 31) / 32);
  for (unsigned i = 0; i < block->warps.size(); ++i) {
    Warp& w = block->warps[i];
    unsigned lanes = n - i * 32 < 32 ? n - i * 32 : 32;
    w.live = lanes == 32 ? ~0u : (1u << lanes) - 1;
    w.arrived = 0;
    w.exchanging = 0;
    w.combine = nullptr;
  }
  block->thread_count = n;
  block->stacks_outgrow_cache = n > 64;
  block->started = 0;
  block->live = n;
  block->block_arrived = 0;
  block->ready = ThreadQueue{};
  block->barrier_waiters = ThreadQueue{};
  if (shared_bytes > block->shared_capacity) {
    // Dynamic shared memory is 16-byte aligned, as on a device.
    block->shared.reset(static_cast<unsigned char*>(std::aligned_alloc(16, (shared_bytes + 15) / 16 * 16)));
    block->shared_capacity = shared_bytes;
  }
}

// Ends the parked runners, giving their stacks back.
void release_idle_runners() {
  block->closing = true;
  while (!block->idle_runners.empty()) {
    block->new_runner = std::move(block->idle_runners.back());
    block->idle_runners.pop_back();
    switch_by_jump(&block->new_runner, &block->worker);
  }
  block->closing = false;
}

// The block state of a worker thread, made at its first block; its parked
// runners end with the thread.
struct WorkerBlock {
  std::unique_ptr<Block> owned = std::make_unique<Block>();
  ~WorkerBlock() {
    release_idle_runners();
    block = nullptr;
    running_block = nullptr;
  }
};

}  // namespace

BlockOutcome run_block(const BlockCoordinates& coords, size_t shared_bytes, void (*trampoline)(void*),
                       void* closure) {
  if (!block) {
    // The runners give their stacks back to the stack cache when the thread
    // ends, so the cache is made first: it then ends after them.
    make_stack_cache();
    static thread_local WorkerBlock worker_block;
    block = worker_block.owned.get();
    running_block = &block->coords;
  }
  prepare(coords, shared_bytes);
  block->trampoline = trampoline;
  block->closure = closure;
  instrument_hooks::block_begin(coords, block->thread_count, block->shared.get(), closure);
  go(runner(), &block->worker);
  // The worker is resumed only when no thread can run: if some have not
  // returned, they wait for each other.
  bool completed = block->live == 0;
  if (!completed) abort_waiting_threads();
  instrument_hooks::block_end(!completed);
  running_thread = nullptr;
  return completed ? BlockOutcome::completed : BlockOutcome::deadlocked;
}

unsigned char* dynamic_shared_memory() { return block->shared.get(); }

void sync_block() {
  Thread& t = current();
  instrument_hooks::block_barrier_arrive(t.linear, __builtin_return_address(0));
  if (++block->block_arrived == block->live) {
    release_block_barrier();
    return;
  }
  block->barrier_waiters.push(&t);
#ifdef RAVIX_HOSTGPU_SWITCH_IS_LAST_ACT
  // The switch is the last act (a jump, optimised), so a waiting thread
  // keeps no frame of the layer on its stack: when continued it returns
  // straight into its kernel, and every waiting stack holds a few cache
  // lines fewer for the barrier to load.
  t.state = State::waiting_block;
  go(next_target(true), &t.context);
#else
  wait(t, State::waiting_block);
#endif
}

namespace {
// Lane of `t` arrives at a warp barrier over `mask`: true when it completed
// the barrier (and goes on), false when it has to wait.
bool arrive_at_warp(Thread& t, Warp& w, unsigned mask) {
  unsigned lane = t.linear % 32;
  w.arrived |= 1u << lane;
  w.wait_mask[lane] = mask | (1u << lane);
  return try_release_warp(w, w.wait_mask[lane] & w.live, t.linear / 32);
}
}  // namespace

void sync_warp(unsigned mask) {
  Thread& t = current();
  instrument_hooks::warp_barrier_arrive(t.linear, mask, false, __builtin_return_address(0));
  if (!arrive_at_warp(t, block->warps[t.linear / 32], mask)) wait(t, State::waiting_warp);
}

namespace {
// Lane of `t` offers `mine` in an exchange of its warp and waits for the lane
// that completes it; returns what that lane filled in for it.
inline uint64_t offer_in_warp(Thread& t, Warp& w, unsigned mask, uint64_t mine) {
  const unsigned lane = t.linear % 32;
  w.offered[lane] = mine;
  w.exchanging |= 1u << lane;
  if (!arrive_at_warp(t, w, mask)) wait(t, State::waiting_warp);
  return w.received[lane];
}
}  // namespace

uint64_t warp_exchange(unsigned mask, uint64_t mine, int src) {
  Thread& t = current();
  Warp& w = block->warps[t.linear / 32];
  instrument_hooks::warp_barrier_arrive(t.linear, mask, true, __builtin_return_address(0));
  w.source[t.linear % 32] = static_cast<unsigned>(src) % 32;
  return offer_in_warp(t, w, mask, mine);
}

uint64_t warp_collective(unsigned mask, uint64_t mine, WarpCombine combine, const void* arg, const void* caller) {
  Thread& t = current();
  Warp& w = block->warps[t.linear / 32];
  instrument_hooks::warp_barrier_arrive(t.linear, mask, true, caller);
  w.combine = combine;
  w.combine_arg = arg;
  return offer_in_warp(t, w, mask, mine);
}

}  // namespace ravix_host
