/*
 * Passes the events of the instrumented build to the race and barrier checks and turns what they
 * report into findings. The checks' state belongs to the worker thread that runs a block, so
 * block_begin has to come before that block's accesses and barriers, on the same thread. Findings
 * and launch counts are shared by all threads, each behind its own mutex. A fault is logged under
 * its launch's id, and launch_end asks the log for that launch's status. Disabling only removes
 * the observer: findings and counts already collected stay.
 */
#include "instrument/check_observer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "instrument/check_barriers.h"
#include "instrument/check_shared_races.h"
#include "runtime_state.h"

namespace ravix_host::instrument {
namespace {

// The # flag writes the 0x prefix, except for zero, which comes out as plain "0".
std::string hex(uintptr_t a) {
  char text[32];
  std::snprintf(text, sizeof text, "%#zx", static_cast<size_t>(a));
  return text;
}

// x varies fastest, then y, then z: in a block of (4,2,2), thread 13 is 13 % 4 = 1, 13 / 4 % 2 =
// 1, 13 / 8 = 1, so (1,1,1).
uint3 thread_index(const BlockInfo& b, unsigned linear) {
  const dim3& d = b.launch->block;
  return uint3{linear % d.x, linear / d.x % d.y, linear / (d.x * d.y)};
}

// The address in words: where it lies, for a person to find the fault.
std::string where(const Access& a) {
  const LaunchInfo& launch = *a.block->launch;
  const uintptr_t shared = a.block->dynamic_shared_begin;
  std::string at = hex(a.address) + " (";
  std::string offset = "offset " + std::to_string(a.address - a.region_begin);
  switch (a.space) {
    case MemorySpace::global:
      return at + offset + " of an allocation of " + std::to_string(a.region_size) + " bytes)";
    case MemorySpace::constant:
      return at + offset + " of a constant table of " + std::to_string(a.region_size) + " bytes)";
    case MemorySpace::shared:
      // Dynamic and static shared memory have the same space; only the region's start tells them
      // apart.
      if (a.region_begin == shared)
        return at + offset + " of the dynamic shared memory of " + std::to_string(a.region_size) + " bytes)";
      return at + offset + " of a static shared array of " + std::to_string(a.region_size) + " bytes)";
    default: break;
  }
  // Out of bounds: near the block's dynamic shared memory, say how near.
  constexpr uintptr_t kNear = 4096;
  // The comparisons come before the subtractions because unsigned differences would wrap. With 256
  // bytes at 0x1000 the end is 0x1100: address 0x1104 is "4 bytes past the end", and 0x1100 itself
  // is 0 bytes past.
  const uintptr_t shared_end = shared + launch.dynamic_shared_bytes;
  if (shared && a.address >= shared_end && a.address - shared_end < kNear)
    return at + std::to_string(a.address - shared_end) + " bytes past the end of the dynamic shared memory of " +
           std::to_string(launch.dynamic_shared_bytes) + " bytes)";
  if (shared && a.address < shared && shared - a.address <= kNear)
    return at + std::to_string(shared - a.address) + " bytes before the dynamic shared memory)";
  uintptr_t begin;
  size_t size;
  if (find_allocation_below(a.address, &begin, &size) && a.address - (begin + size) < kNear)
    return at + std::to_string(a.address - (begin + size)) + " bytes past the end of an allocation of " +
           std::to_string(size) + " bytes at " + hex(begin) + ")";
  // Starts again from the bare address, as `at` already holds an open parenthesis.
  return hex(a.address);
}

class DeviceChecks final : public Observer {
 public:
  cudaError_t launch_end(const LaunchInfo& launch) override {
    // Finished before launches_mutex_ is taken, so the log's lock and this one are never held
    // together here.
    cudaError_t status = log.end_launch(launch.id);
    std::lock_guard lock(launches_mutex_);
    LaunchCount& n = launches_[{launch.module, launch.kernel}];
    ++n.checked;
    n.failed += status != cudaSuccess;
    return status;
  }

  // The worker's state is reused from block to block. Without this call, threads of two blocks
  // that use the same shared addresses would seem to race.
  void block_begin(const BlockInfo& block) override {
    Worker& w = worker();
    w.races.begin_block(block);
    w.barriers.begin_block(block);
  }

  void access(const Access& a) override {
    if (a.space == MemorySpace::local || a.space == MemorySpace::runtime) return;
    Worker& w = worker();
    // Goes no further, since the race check finds its bytes by the region's start and size, which
    // an address outside every region lacks.
    if (a.space == MemorySpace::unknown) {
      report_access(CheckKind::out_of_bounds, a);
      return;
    }
    // Does not return: a misaligned shared access is still recorded and can also be reported as a
    // race. The size must not be zero.
    if (a.address % a.size != 0) report_access(CheckKind::misaligned, a);
    RaceWith race;
    // The call also records the access for later ones to be compared with, so every shared access
    // has to reach it.
    if (a.space == MemorySpace::shared && w.races.access(a, &race)) {
      Finding f = access_finding(CheckKind::shared_race, a);
      f.other_pc = race.pc;
      f.other_thread = ThreadRef{a.block->block_idx, thread_index(*a.block, race.thread_linear)};
      f.other_access = race.kind;
      log.add(a.block->launch->id, f);
    }
    BarrierFault fault;
    if (w.barriers.access(a, &fault)) report_barrier(*a.block, fault);
  }

  // A block barrier's arrival goes to the barrier check alone; the race check waits for the
  // release. A warp barrier goes to the race check alone, where its mask can order lanes of one
  // warp.
  void barrier(const BarrierEvent& e) override {
    Worker& w = worker();
    if (e.kind == BarrierKind::block)
      w.barriers.arrive(e.thread_linear, e.pc);
    else
      w.races.warp_barrier(e.thread_linear, e.mask);
  }

  void block_barrier_released(const BlockInfo& block) override {
    Worker& w = worker();
    // Ends the interval even when the barrier check then finds a fault, so accesses before and
    // after a faulty barrier are not taken for races too.
    w.races.block_barrier_released();
    BarrierFault fault;
    if (w.barriers.released(&fault)) report_barrier(block, fault);
  }

  void thread_returned(const BlockInfo&, unsigned thread_linear, uint64_t) override {
    Worker& w = worker();
    // Without this, a warp barrier whose mask names the returned lane would never release in the
    // race check, and accesses it orders would be reported as races.
    w.races.thread_returned(thread_linear);
    w.barriers.thread_returned(thread_linear);
  }

  FindingLog log;

  // One line per kernel: its module, name, launches checked and launches
  // failed by a finding.
  void write_launch_counts(std::FILE* out) {
    std::lock_guard lock(launches_mutex_);
    for (const auto& [kernel, n] : launches_)
      std::fprintf(out, "%s %s %llu %llu\n", kernel.first.c_str(), kernel.second.c_str(),
                   static_cast<unsigned long long>(n.checked), static_cast<unsigned long long>(n.failed));
  }

 private:
  struct LaunchCount {
    uint64_t checked = 0;
    uint64_t failed = 0;
  };
  std::mutex launches_mutex_;
  std::map<std::pair<std::string, std::string>, LaunchCount> launches_;

  // The checks' state for the block a worker thread runs.
  struct Worker {
    SharedRaceCheck races;
    BarrierCheck barriers;
  };
  static Worker& worker() {
    static thread_local std::unique_ptr<Worker> owned;
    if (!owned) owned = std::make_unique<Worker>();
    return *owned;
  }

  static Finding launch_finding(CheckKind kind, const BlockInfo& block) {
    const LaunchInfo& l = *block.launch;
    Finding f;
    f.kind = kind;
    f.module = l.module;
    f.kernel = l.kernel;
    f.grid = l.grid;
    f.block = l.block;
    f.count = 1;
    return f;
  }

  // The text of `where` is built for repeats too, since the log can tell a repeat only from a
  // complete finding.
  static Finding access_finding(CheckKind kind, const Access& a) {
    Finding f = launch_finding(kind, *a.block);
    f.pc = a.pc;
    f.thread = ThreadRef{a.block->block_idx, a.thread_idx};
    f.access = a.kind;
    f.size = a.size;
    f.address = a.address;
    f.where = where(a);
    return f;
  }

  void report_access(CheckKind kind, const Access& a) { log.add(a.block->launch->id, access_finding(kind, a)); }

  void report_barrier(const BlockInfo& block, const BarrierFault& fault) {
    Finding f = launch_finding(fault.divergent ? CheckKind::divergent_barrier : CheckKind::skipped_barrier, block);
    f.pc = fault.barrier_pc;
    f.thread = ThreadRef{block.block_idx, thread_index(block, fault.thread)};
    f.other_pc = fault.other_pc;
    f.other_thread = ThreadRef{block.block_idx, thread_index(block, fault.other_thread)};
    f.count = fault.divergent ? 1 : fault.count;
    log.add(block.launch->id, f);
  }
};

// Made on the first call, so that enable_checks can use it during static initialisation.
DeviceChecks& checks() {
  static DeviceChecks& c = *new DeviceChecks;  // observers may outlive static destruction
  return c;
}

std::mutex enabled_mutex;
bool enabled = false;

// On for the whole process when the environment asks for it.
// RAVIX_HOSTGPU_CHECK_LOG names a file that the process appends its launch
// counts to when it exits, to show which kernels ran under the checks.
void append_launch_counts() {
  const char* path = std::getenv("RAVIX_HOSTGPU_CHECK_LOG");
  std::FILE* out = path && *path ? std::fopen(path, "a") : nullptr;
  // An unset or empty name and a file that cannot be opened all end here, without a message.
  if (!out) return;
  checks().write_launch_counts(out);
  std::fclose(out);
}

// Runs during static initialisation for its effect alone; the value is true whether or not the
// checks are on. An empty variable or "0" leaves them off.
[[maybe_unused]] const bool enabled_from_environment = [] {
  const char* v = std::getenv("RAVIX_HOSTGPU_CHECK");
  if (v && *v && std::strcmp(v, "0") != 0) {
    enable_checks();
    // Registered only here, so checks turned on just by a call of enable_checks write no counts at
    // exit.
    std::atexit(append_launch_counts);
  }
  return true;
}();

}  // namespace

// Calls do not nest: the flag keeps the observer from being added twice, and one disable_checks
// undoes any number of calls.
void enable_checks() {
  std::lock_guard lock(enabled_mutex);
  if (!enabled) add_observer(&checks());
  enabled = true;
}

void disable_checks() {
  std::lock_guard lock(enabled_mutex);
  if (enabled) remove_observer(&checks());
  enabled = false;
}

std::vector<Finding> take_findings() { return checks().log.take(); }

}  // namespace ravix_host::instrument
