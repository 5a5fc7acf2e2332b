#include "instrument/check_shared_races.h"

#include <algorithm>

namespace ravix_host::instrument {

void SharedRaceCheck::begin_block(const BlockInfo& block) {
  ++interval_;
  warps_.begin_block(block.thread_count);
}

std::vector<SharedRaceCheck::Byte>& SharedRaceCheck::bytes_of(const Access& a) {
  // A region is found by its start; its bytes grow to the largest size seen
  // (the dynamic shared memory of a later launch may be larger).
  Region* region = nullptr;
  for (Region& r : regions_)
    if (r.begin == a.region_begin) region = &r;
  if (!region) region = &regions_.emplace_back(Region{a.region_begin, {}});
  if (region->bytes.size() < a.region_size) region->bytes.resize(a.region_size);
  return region->bytes;
}

bool SharedRaceCheck::check(const Touch& earlier, AccessKind kind, unsigned thread, RaceWith* with) const {
  if (earlier.thread == kNobody || warps_.ordered(earlier.thread, earlier.clock, thread)) return false;
  *with = RaceWith{earlier.thread, earlier.pc, kind};
  return true;
}

bool SharedRaceCheck::access(const Access& a, RaceWith* with) {
  const unsigned t = a.thread_linear;
  const Touch now{t, warps_.clock(t), a.pc};
  std::vector<Byte>& bytes = bytes_of(a);
  // Bytes past the region are the bounds check's to report.
  const uintptr_t first = a.address - a.region_begin;
  const uintptr_t end = std::min<uintptr_t>(first + a.size, a.region_size);
  bool raced = false;
  for (uintptr_t i = first; i < end; ++i) {
    Byte& b = bytes[i];
    if (b.interval != interval_) b = Byte{interval_, {}, {}};
    RaceWith found;
    bool hit = check(b.write, AccessKind::store, t, &found);
    if (a.kind == AccessKind::store) {
      hit = hit || check(b.reads[0], AccessKind::load, t, &found) || check(b.reads[1], AccessKind::load, t, &found);
      b.write = now;
      b.reads[0] = b.reads[1] = Touch{};
    } else if (b.reads[0].thread == kNobody || b.reads[0].thread == t) {
      b.reads[0] = now;
    } else {
      b.reads[1] = now;
    }
    // Only the first race of an access is named.
    if (hit && !raced) *with = found;
    raced |= hit;
  }
  return raced;
}

}  // namespace ravix_host::instrument
