// The access stream: the callbacks that clang's sanitizer coverage puts
// before every load and store of the instrumented kernel sources, the
// attribution of each access to the running launch, block and thread, and
// the events the host layer reports through its hooks.
#include "instrument/access_trace.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "instrument/hooks.h"
#include "instrument/memory_spaces.h"

namespace ravix_host {

namespace instrument_hooks {
// Made by launch_begin and deleted by launch_end. Every block's BlockInfo points at `info`, so it
// has to outlive the last block.
struct Launch {
  instrument::LaunchInfo info;
  std::vector<instrument::Observer*> observers;  // those registered when it started
};
}  // namespace instrument_hooks

namespace instrument {
namespace {

// Guards the list alone, not the calls to observers: launch_begin copies the list under it and
// makes its calls after releasing it.
std::mutex observers_mutex;
// A function-local static is built at its first use, so an observer registered from another file's
// static initialiser finds a list that already exists.
std::vector<Observer*>& observers() {
  static std::vector<Observer*> list;
  return list;
}
// Counts observed launches only, because launch_begin returns before the increment when the list
// is empty.
std::atomic<uint64_t> launches_started{0};

struct ThreadCounters {
  uint64_t block_barriers = 0;
  uint64_t warp_barriers = 0;
  std::unordered_map<uintptr_t, uint64_t> occurrences;  // by pc, since the last block barrier
};

// What one worker thread knows of the block it runs.
struct Worker {
  // Not owned, and left in place when a block ends. As launch_end deletes the object, enter_launch
  // has to replace this before the worker begins a block of another launch.
  instrument_hooks::Launch* launch = nullptr;
  bool active = false;     // a block of an observed launch runs
  bool reporting = false;  // an observer runs: what it touches is not the kernel's
  BlockInfo block{};
  std::vector<ThreadCounters> threads;
  MemorySpaces spaces;
};

// A plain pointer: thread_local objects with constructors cost an
// initialisation check at every access.
thread_local Worker* worker = nullptr;

// Builds the state at the thread's first call and lets the unique_ptr free it when the thread
// exits. The hooks that can run outside a block read `worker` directly, and take null to mean that
// this thread never ran one.
Worker& this_worker() {
  static thread_local std::unique_ptr<Worker> owned;
  if (!worker) {
    owned = std::make_unique<Worker>();
    worker = owned.get();
  }
  return *worker;
}

// Calls the observers in the order they registered. While `reporting` is set, on_access drops what
// they load and store, which would otherwise recurse into them. The caller must have seen
// `active`, since the launch is dereferenced without a test.
template <class F>
void notify(Worker& w, F&& f) {
  w.reporting = true;
  for (Observer* o : w.launch->observers) f(*o);
  w.reporting = false;
}

// Drops the access unless this thread has a worker, a block of an observed launch is active, no
// observer is running and a kernel thread is current. These tests come first because the callback
// runs before every instrumented load and store, host code included.
inline void on_access(const void* address, uint32_t size, AccessKind kind, const void* return_address) {
  Worker* w = worker;
  ThreadIndex* t = running_thread;
  if (!w || !w->active || w->reporting || !t) return;
  auto a = reinterpret_cast<uintptr_t>(address);
  // A return address names the instruction after the call. One byte less lies inside the call, so
  // a line lookup finds the access and not the statement that follows it.
  auto pc = reinterpret_cast<uintptr_t>(return_address) - 1;
  Placement where = w->spaces.place(a, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  // `linear` has to be below the thread count given to block_begin, which sized this vector.
  ThreadCounters& counters = w->threads[t->linear];
  // Linear thread 70 is reported as warp 2, lane 6 (70 / 32 and 70 % 32). The post-increment gives
  // the first run of a pc occurrence 0 and the next one 1. The record points at the worker's own
  // block, which the next block overwrites, so an observer must copy what it keeps beyond
  // block_end.
  Access access{a,
                size,
                kind,
                where.space,
                where.region.begin,
                where.region.size,
                pc,
                &w->block,
                t->idx,
                t->linear,
                t->linear / 32,
                t->linear % 32,
                counters.block_barriers,
                counters.warp_barriers,
                counters.occurrences[pc]++};
  notify(*w, [&](Observer& o) { o.access(access); });
}

}  // namespace

// Without a default case, a compiler's switch warning can point out an enumerator added later.
const char* space_name(MemorySpace space) {
  switch (space) {
    case MemorySpace::global: return "global";
    case MemorySpace::shared: return "shared";
    case MemorySpace::constant: return "constant";
    case MemorySpace::local: return "local";
    case MemorySpace::runtime: return "runtime";
    case MemorySpace::unknown: break;
  }
  return "unknown";
}

// The pointer is stored without taking ownership. An observer added twice gets every event twice.
void add_observer(Observer* observer) {
  std::lock_guard lock(observers_mutex);
  observers().push_back(observer);
}

// Removes every copy of the pointer. Launches already begun keep their own list, so the observer
// must stay alive until they have ended.
void remove_observer(Observer* observer) {
  std::lock_guard lock(observers_mutex);
  std::erase(observers(), observer);
}

}  // namespace instrument

namespace instrument_hooks {
using instrument::Observer;
using instrument::this_worker;
using instrument::worker;

// Returns null when nobody observes, and the other hooks accept that: enter_launch stores it,
// block_begin then leaves the worker inactive, and launch_end passes the status through.
Launch* launch_begin(const KernelInfo& kernel, dim3 grid, dim3 block, size_t shared_bytes) {
  std::vector<Observer*> observers;
  {
    // The lock ends with this scope, so an observer called below can take the same mutex without
    // deadlock.
    std::lock_guard lock(instrument::observers_mutex);
    observers = instrument::observers();
  }
  if (observers.empty()) return nullptr;
  auto* launch = new Launch{instrument::LaunchInfo{++instrument::launches_started, kernel.module, kernel.name, grid,
                                                   block, shared_bytes, kernel.static_shared_bytes},
                            std::move(observers)};
  for (Observer* o : launch->observers) o->launch_begin(launch->info);
  return launch;
}

// An error that the launch already has wins over the observers' results; otherwise the first error
// one returns is kept. The rest are still called, so each can finish its own state for the launch.
// No worker may still be in a block, as the delete invalidates `info`.
cudaError_t launch_end(Launch* launch, cudaError_t status) {
  if (!launch) return status;
  for (Observer* o : launch->observers) {
    cudaError_t found = o->launch_end(launch->info);
    if (status == cudaSuccess) status = found;
  }
  delete launch;
  return status;
}

// Needed on each worker thread before its first block of the launch, since the pointer is per
// thread.
void enter_launch(Launch* launch) { this_worker().launch = launch; }

// Sets up the counters and memory spaces before telling the observers, so the first access of the
// block is already placed and counted from zero.
void block_begin(const BlockCoordinates& coords, unsigned threads, const unsigned char* dynamic_shared,
                 const void* closure) {
  auto& w = this_worker();
  w.active = w.launch != nullptr;
  if (!w.active) return;
  w.block = instrument::BlockInfo{&w.launch->info, coords.block_idx, threads,
                                  reinterpret_cast<uintptr_t>(dynamic_shared)};
  w.threads.resize(threads);
  // The vector is reused from block to block and resize keeps existing elements, so counts of the
  // previous block would leak in without this loop.
  for (auto& t : w.threads) {
    t.block_barriers = t.warp_barriers = 0;
    t.occurrences.clear();
  }
  w.spaces.begin_block(w.launch->info, w.block.dynamic_shared_begin, closure);
  notify(w, [&](Observer& o) { o.block_begin(w.block); });
}

// Observers hear of the end while the block is still active. After that, accesses on this worker
// are dropped until the next block_begin.
void block_end(bool deadlocked) {
  auto* w = worker;
  if (!w || !w->active) return;
  notify(*w, [&](Observer& o) { o.block_end(w->block, deadlocked); });
  w->active = false;
}

// Raises the thread's count on arrival, not on release: its first barrier reports count 1, and its
// later accesses carry block_barriers 1. Clearing the occurrences makes every pc count from 0
// again in the new interval.
void block_barrier_arrive(unsigned thread_linear, const void* pc) {
  auto* w = worker;
  if (!w || !w->active) return;
  auto& t = w->threads[thread_linear];
  t.occurrences.clear();
  instrument::BarrierEvent e{&w->block, instrument::BarrierKind::block, thread_linear, ~0u, false,
                             reinterpret_cast<uintptr_t>(pc) - 1, ++t.block_barriers};
  notify(*w, [&](Observer& o) { o.barrier(e); });
}

// Changes no counters, because each thread raised its own when it arrived.
void block_barrier_released() {
  auto* w = worker;
  if (!w || !w->active) return;
  notify(*w, [&](Observer& o) { o.block_barrier_released(w->block); });
}

// Unlike a block barrier, this leaves the occurrences alone: a pc keeps counting across warp
// barriers.
void warp_barrier_arrive(unsigned thread_linear, unsigned mask, bool exchange, const void* pc) {
  auto* w = worker;
  if (!w || !w->active) return;
  auto& t = w->threads[thread_linear];
  instrument::BarrierEvent e{&w->block, instrument::BarrierKind::warp, thread_linear, mask, exchange,
                             reinterpret_cast<uintptr_t>(pc) - 1, ++t.warp_barriers};
  notify(*w, [&](Observer& o) { o.barrier(e); });
}

void thread_returned(unsigned thread_linear) {
  auto* w = worker;
  if (!w || !w->active) return;
  uint64_t barriers = w->threads[thread_linear].block_barriers;
  notify(*w, [&](Observer& o) { o.thread_returned(w->block, thread_linear, barriers); });
}

}  // namespace instrument_hooks

}  // namespace ravix_host

// The callbacks of clang's -fsanitize-coverage=trace-loads,trace-stores: one
// before each load and store of 1, 2, 4, 8 or 16 bytes, with its address.
#define RAVIX_ACCESS_CALLBACK(name, bytes, kind)                                                 \
  extern "C" __attribute__((visibility("default"))) void name(void* address) {                 \
    ravix_host::instrument::on_access(address, bytes, ravix_host::instrument::AccessKind::kind, \
                                      __builtin_return_address(0));                             \
  }
// The return address is taken in the exported function itself, where it points into the
// instrumented code. Taken in on_access, it could point into this callback whenever that call is
// not inlined.
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_load1, 1, load)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_load2, 2, load)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_load4, 4, load)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_load8, 8, load)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_load16, 16, load)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_store1, 1, store)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_store2, 2, store)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_store4, 4, store)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_store8, 8, store)
RAVIX_ACCESS_CALLBACK(__sanitizer_cov_store16, 16, store)

// The coverage mode that the loads and stores come with counts edges in
// counters the compiler keeps inline; nothing reads them.
extern "C" __attribute__((visibility("default"))) void __sanitizer_cov_8bit_counters_init(char*, char*) {}
