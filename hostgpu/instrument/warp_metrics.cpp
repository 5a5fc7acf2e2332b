/*
 * Reduces the byte ranges of a warp's lanes to distinct sectors, words, bytes or addresses and
 * counts them. The sector and word figures go through distinct_units(), which cuts ranges into
 * granules, sorts them and drops duplicates, while distinct_bytes() merges sorted ranges. The work
 * is done in fixed arrays on the stack, and no state is kept between calls.
 */
#include "instrument/warp_metrics.h"

#include <algorithm>
#include <array>

namespace ravix_host::instrument {
namespace {

// At most 32 lanes of at most 16 bytes: 512 units of the smallest granule.
constexpr size_t kMaxUnits = 32 * 16;

// The distinct values of `address / granule` over every byte of every lane,
// sorted, in `out`; returns their count.
unsigned distinct_units(std::span<const LaneAccess> lanes, unsigned granule, std::array<uintptr_t, kMaxUnits>& out) {
  size_t n = 0;
  for (const LaneAccess& l : lanes) {
    // Without this test a lane of size 0 at address 33 would still count unit 1, since (33 + 0 -
    // 1) / 32 is 1.
    if (l.size == 0) continue;
    // The last byte decides the last unit: 4 bytes at address 30 touch units 0 and 1 of 32 bytes,
    // but at address 28 only unit 0. The bound on `n` keeps writes inside `out`.
    for (uintptr_t u = l.address / granule; u <= (l.address + l.size - 1) / granule && n < out.size(); ++u)
      out[n++] = u;
  }
  std::sort(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<unsigned>(std::unique(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)) - out.begin());
}

// Rounds up: 33 over 32 gives 64 / 32 = 2, and 0 gives 31 / 32 = 0.
unsigned ceil_div(unsigned a, unsigned b) { return (a + b - 1) / b; }

}  // namespace

unsigned sectors_touched(std::span<const LaneAccess> lanes) {
  std::array<uintptr_t, kMaxUnits> units;
  return distinct_units(lanes, 32, units);
}

unsigned distinct_bytes(std::span<const LaneAccess> lanes) {
  // Byte ranges, merged after sorting by start.
  std::array<LaneAccess, 32> sorted{};
  size_t n = std::min(lanes.size(), sorted.size());
  std::copy_n(lanes.begin(), n, sorted.begin());
  std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
            [](const LaneAccess& a, const LaneAccess& b) { return a.address < b.address; });
  unsigned total = 0;
  uintptr_t covered_to = 0;  // end of the bytes counted so far
  for (size_t i = 0; i < n; ++i) {
    // Counts only what lies past the bytes already covered: [0,8) then [4,12) adds 8 and then 4. A
    // range wholly covered has `end` at or below `begin` and adds nothing.
    uintptr_t begin = std::max(sorted[i].address, covered_to), end = sorted[i].address + sorted[i].size;
    if (end > begin) total += static_cast<unsigned>(end - begin);
    covered_to = std::max(covered_to, end);
  }
  return total;
}

unsigned minimum_sectors(std::span<const LaneAccess> lanes) { return ceil_div(distinct_bytes(lanes), 32); }

unsigned bank_conflict_degree(std::span<const LaneAccess> lanes) {
  std::array<uintptr_t, kMaxUnits> words;
  unsigned n = distinct_units(lanes, 4, words);
  std::array<unsigned, 32> per_bank{};
  // Byte addresses 0 and 128 are words 0 and 32, both in bank 0, so they give degree 2. With no
  // lanes the result is 0.
  for (unsigned i = 0; i < n; ++i) ++per_bank[words[i] % 32];
  return *std::max_element(per_bank.begin(), per_bank.end());
}

unsigned minimum_bank_passes(std::span<const LaneAccess> lanes) {
  std::array<uintptr_t, kMaxUnits> words;
  return ceil_div(distinct_units(lanes, 4, words), 32);
}

unsigned distinct_addresses(std::span<const LaneAccess> lanes) {
  // Only start addresses count here; sizes and overlaps are ignored, as are lanes beyond the 32nd.
  std::array<uintptr_t, 32> a{};
  size_t n = std::min(lanes.size(), a.size());
  for (size_t i = 0; i < n; ++i) a[i] = lanes[i].address;
  std::sort(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<unsigned>(std::unique(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)) - a.begin());
}

}  // namespace ravix_host::instrument
