/*
 * Turns the stream of per-thread accesses into per-kernel counts in stages. An access is first
 * paired with its other half, then gathered with the other lanes of its warp, then costed as one
 * warp access in the running block's table; that table is merged into the launch at block_end, and
 * the launch into its kernel at launch_end. Block state is thread-local and needs no lock, so a
 * block's events have to arrive on the worker that began it. mutex_ guards the launch and kernel
 * lists, while a mutex in each launch guards what its blocks share.
 */
#include "instrument/memory_profile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <tuple>
#include <unordered_map>

#include "instrument/warp_metrics.h"

namespace ravix_host::instrument {
namespace {

bool profiled(MemorySpace s) {
  return s == MemorySpace::global || s == MemorySpace::shared || s == MemorySpace::constant;
}

using InstructionKey = std::tuple<uintptr_t, MemorySpace, AccessKind>;
using Instructions = std::map<InstructionKey, InstructionProfile>;

void merge(Instructions& into, const Instructions& from) {
  for (const auto& [key, p] : from) {
    // try_emplace already copies a new key's counts, so adding them again would double them.
    auto [it, inserted] = into.try_emplace(key, p);
    if (!inserted) it->second.add(p);
  }
}

// The bytes of one allocation that a launch read and wrote, one bit a byte;
// blocks on several workers mark them at the same time.
class Footprint {
 public:
  Footprint(uintptr_t begin, size_t size)
      : begin_(begin), size_(size), read_((size + 63) / 64), written_((size + 63) / 64) {}

  // Offsets are clamped to the allocation, so bytes past its end leave no mark. A range is split
  // at 64-bit word borders: 8 bytes at offset 60 set the top 4 bits of word 0 and the low 4 bits
  // of word 1.
  void mark(AccessKind kind, uintptr_t address, uint32_t bytes) {
    auto& bits = kind == AccessKind::load ? read_ : written_;
    uint64_t first = address - begin_, end = std::min<uint64_t>(first + bytes, size_);
    while (first < end) {
      uint64_t in_word = std::min<uint64_t>(end - first, 64 - first % 64);
      uint64_t mask = (in_word == 64 ? ~0ull : ((1ull << in_word) - 1)) << (first % 64);
      // The atomic OR keeps bits that another worker sets in the same word; relaxed order is
      // enough because the bits publish no other data.
      bits[first / 64].fetch_or(mask, std::memory_order_relaxed);
      first += in_word;
    }
  }
  // A byte both read and written counts twice, once in each bitmap.
  uint64_t bytes_touched() const { return count(read_) + count(written_); }

 private:
  static uint64_t count(const std::vector<std::atomic<uint64_t>>& bits) {
    uint64_t n = 0;
    for (const auto& w : bits) n += static_cast<uint64_t>(std::popcount(w.load(std::memory_order_relaxed)));
    return n;
  }
  uintptr_t begin_;
  size_t size_;
  std::vector<std::atomic<uint64_t>> read_, written_;
};

struct GroupKey {
  unsigned warp;
  uintptr_t pc;
  uint64_t epoch;  // block barriers the lanes passed
  uint64_t occurrence;
  bool operator==(const GroupKey&) const = default;
};
struct GroupKeyHash {
  size_t operator()(const GroupKey& k) const {
    uint64_t h = k.pc * 0x9e3779b97f4a7c15ull;
    h ^= (k.occurrence + (uint64_t{k.warp} << 40) + (k.epoch << 20)) * 0xc2b2ae3d27d4eb4full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// The lanes of one warp access gathered so far.
struct Group {
  MemorySpace space;
  AccessKind kind;
  unsigned lanes = 0;
  std::array<LaneAccess, 32> lane{};
};

}  // namespace

// Totals add up while the worst values take the maximum. pc, space and kind stay as they are, so
// the caller sets them.
void InstructionProfile::add(const InstructionProfile& o) {
  warp_accesses += o.warp_accesses;
  lane_accesses += o.lane_accesses;
  bytes += o.bytes;
  sectors += o.sectors;
  minimum_sectors += o.minimum_sectors;
  bank_passes += o.bank_passes;
  minimum_bank_passes += o.minimum_bank_passes;
  worst_conflict_degree = std::max(worst_conflict_degree, o.worst_conflict_degree);
  constant_addresses += o.constant_addresses;
  worst_constant_addresses = std::max(worst_constant_addresses, o.worst_constant_addresses);
}

struct MemoryProfile::LaunchState {
  std::mutex mutex;
  std::map<uintptr_t, std::unique_ptr<Footprint>> footprints;  // by allocation
  Instructions instructions;

  // The reference outlives the lock: the map owns each Footprint through a pointer, so later
  // insertions do not move it.
  Footprint& footprint(uintptr_t begin, size_t size) {
    std::lock_guard lock(mutex);
    auto& f = footprints[begin];
    if (!f) f = std::make_unique<Footprint>(begin, size);
    return *f;
  }
};

// Whether `next` reads or writes the second half of the aligned unit whose
// first half `first` is, in the same memory space.
bool second_half(const Access& first, const Access& next) {
  return next.kind == first.kind && next.space == first.space && next.size == first.size &&
         next.address == first.address + first.size;
}
// A 4-byte access at 0x1008 qualifies because 0x1008 is a multiple of 8; at 0x100c it does not.
bool first_half(const Access& a) { return a.size <= 8 && a.address % (2 * a.size) == 0; }

struct MemoryProfile::BlockState {
  LaunchState* launch = nullptr;
  unsigned thread_count = 0;
  std::vector<Access> held;  // per thread: a first half waiting for its second
  std::vector<bool> holding;
  std::unordered_map<GroupKey, Group, GroupKeyHash> pending;
  Instructions instructions;
  std::vector<std::pair<uintptr_t, Footprint*>> footprints;  // those this block reached, by allocation

  // Looks in the block's own list first, so the launch's mutex is taken once per allocation and
  // block rather than at each access.
  Footprint& footprint(uintptr_t begin, size_t size) {
    for (auto& [b, f] : footprints)
      if (b == begin) return *f;
    Footprint& f = launch->footprint(begin, size);
    footprints.emplace_back(begin, &f);
    return f;
  }

  void complete(const GroupKey& key, const Group& g) {
    std::span<const LaneAccess> lanes(g.lane.data(), g.lanes);
    InstructionProfile& p = instructions[{key.pc, g.space, g.kind}];
    p.pc = key.pc;
    p.space = g.space;
    p.kind = g.kind;
    ++p.warp_accesses;
    p.lane_accesses += g.lanes;
    p.bytes += distinct_bytes(lanes);
    switch (g.space) {
      case MemorySpace::global:
        p.sectors += sectors_touched(lanes);
        p.minimum_sectors += minimum_sectors(lanes);
        break;
      case MemorySpace::shared: {
        uint64_t degree = bank_conflict_degree(lanes);
        p.bank_passes += degree;
        p.minimum_bank_passes += minimum_bank_passes(lanes);
        p.worst_conflict_degree = std::max(p.worst_conflict_degree, degree);
        break;
      }
      default: {
        uint64_t addresses = distinct_addresses(lanes);
        p.constant_addresses += addresses;
        p.worst_constant_addresses = std::max(p.worst_constant_addresses, addresses);
      }
    }
  }

  void complete_all() {
    for (const auto& [key, g] : pending) complete(key, g);
    pending.clear();
  }

  // One access of a thread, after pairing its halves.
  void add(const Access& a) {
    if (a.space == MemorySpace::global) footprint(a.region_begin, a.region_size).mark(a.kind, a.address, a.size);
    GroupKey key{a.warp, a.pc, a.block_barriers, a.occurrence};
    auto [it, inserted] = pending.try_emplace(key);
    Group& g = it->second;
    if (inserted) {
      g.space = a.space;
      g.kind = a.kind;
    }
    g.lane[g.lanes++] = LaneAccess{a.address, a.size};
    // The last warp may be partial: with 40 threads, warp 1 is complete at 40 - 32 = 8 lanes.
    // Erasing the group invalidates g.
    if (g.lanes == std::min(32u, thread_count - a.warp * 32)) {
      complete(key, g);
      pending.erase(it);
    }
  }

  void release(unsigned thread) {
    if (!holding[thread]) return;
    holding[thread] = false;
    add(held[thread]);
  }
  void release_all() {
    for (unsigned t = 0; t < thread_count; ++t) release(t);
  }
};

MemoryProfile::MemoryProfile() { add_observer(this); }
MemoryProfile::~MemoryProfile() { remove_observer(this); }

// Each worker keeps the state of the block it runs; a profile's own
// pointer keys it, so that two profiles can observe at once.
MemoryProfile::BlockState& MemoryProfile::block_state() {
  // Entries stay after a profile is gone; block_begin resets each field, so a later profile at the
  // same address starts afresh. The last lookup is cached because this runs on each profiled
  // access.
  thread_local std::unordered_map<const MemoryProfile*, std::unique_ptr<BlockState>> states;
  thread_local const MemoryProfile* last = nullptr;
  thread_local BlockState* last_state = nullptr;
  if (last != this) {
    auto& s = states[this];
    if (!s) s = std::make_unique<BlockState>();
    last = this;
    last_state = s.get();
  }
  return *last_state;
}

void MemoryProfile::launch_begin(const LaunchInfo& launch) {
  std::lock_guard lock(mutex_);
  // The key is the LaunchInfo's address, so blocks and launch_end must refer to the same object.
  launches_[&launch] = std::make_unique<LaunchState>();
}

void MemoryProfile::block_begin(const BlockInfo& block) {
  BlockState& s = block_state();
  {
    std::lock_guard lock(mutex_);
    s.launch = launches_.at(block.launch).get();
  }
  s.thread_count = block.thread_count;
  s.held.resize(block.thread_count);
  s.holding.assign(block.thread_count, false);
  s.pending.clear();
  s.instructions.clear();
  s.footprints.clear();
}

void MemoryProfile::access(const Access& a) {
  // Returning before the held half is touched means that a stack access between two halves does
  // not break the pair.
  if (!profiled(a.space)) return;
  BlockState& s = block_state();
  const unsigned t = a.thread_linear;
  // Loads of 4 bytes at 0x1000 and 0x1004 become one 8-byte load at 0x1000 with the first one's pc
  // and occurrence. The result is not held again, so four floats in a row give two 8-byte
  // accesses, not one of 16.
  if (s.holding[t] && second_half(s.held[t], a)) {
    s.holding[t] = false;
    Access whole = s.held[t];
    whole.size *= 2;
    s.add(whole);
    return;
  }
  s.release(t);
  if (first_half(a)) {
    s.held[t] = a;
    s.holding[t] = true;
  } else {
    s.add(a);
  }
}

// A barrier ends what the thread asked before it.
void MemoryProfile::barrier(const BarrierEvent& e) { block_state().release(e.thread_linear); }
void MemoryProfile::thread_returned(const BlockInfo&, unsigned thread_linear, uint64_t) {
  block_state().release(thread_linear);
}

// Closes the groups that some lanes never joined. Halves still held are not released here;
// barrier() and thread_returned() do that per thread.
void MemoryProfile::block_barrier_released(const BlockInfo&) { block_state().complete_all(); }

void MemoryProfile::block_end(const BlockInfo&, bool) {
  BlockState& s = block_state();
  // Releasing comes first because a released half can open a new group, which complete_all() then
  // has to close.
  s.release_all();
  s.complete_all();
  std::lock_guard lock(s.launch->mutex);
  merge(s.launch->instructions, s.instructions);
}

cudaError_t MemoryProfile::launch_end(const LaunchInfo& launch) {
  std::lock_guard lock(mutex_);
  auto node = launches_.extract(&launch);
  LaunchState& state = *node.mapped();
  auto it = std::find_if(kernels_.begin(), kernels_.end(), [&](const KernelProfile& k) {
    return k.module == launch.module && k.kernel == launch.kernel;
  });
  if (it == kernels_.end()) it = kernels_.insert(kernels_.end(), KernelProfile{launch.module, launch.kernel, 0, 0, 0, {}});
  ++it->launches;
  for (const auto& [key, p] : state.instructions)
    if (p.space == MemorySpace::global) it->global_bytes_moved += 32 * p.sectors;
  // Footprints are per launch, so a buffer read in two launches counts twice towards the minimum.
  for (const auto& [begin, f] : state.footprints) it->global_bytes_minimum += f->bytes_touched();
  // The stored vector goes back into a map so that counts of earlier launches merge by key;
  // writing it out again keeps the order by pc, space and kind.
  Instructions all;
  for (const InstructionProfile& p : it->instructions) all[{p.pc, p.space, p.kind}] = p;
  merge(all, state.instructions);
  it->instructions.clear();
  for (const auto& [key, p] : all) it->instructions.push_back(p);
  return cudaSuccess;
}

std::vector<KernelProfile> MemoryProfile::kernels() const {
  std::lock_guard lock(mutex_);
  return kernels_;
}

}  // namespace ravix_host::instrument
