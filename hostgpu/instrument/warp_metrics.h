// What one warp access asks of each memory, from the addresses and sizes of
// its lanes (at most 32). The hardware rules modelled:
// - global memory moves 32-byte sectors: every sector a lane touches moves
//   whole, once per warp access;
// - shared memory has 32 banks of 4-byte words: lanes reading the same word
//   share it (broadcast), distinct words in one bank are served one after
//   another, so the access takes as many passes as the busiest bank has
//   distinct words (its conflict degree; 1 is none);
// - constant memory serves one address at a time to the lanes that ask for it.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_WARP_METRICS_H
#define RAVIX_HOSTGPU_INSTRUMENT_WARP_METRICS_H

#include <cstdint>
#include <span>

namespace ravix_host::instrument {

struct LaneAccess {
  uintptr_t address;
  uint32_t size;
};

// Distinct 32-byte sectors touched.
unsigned sectors_touched(std::span<const LaneAccess> lanes);
// Sectors that the distinct bytes requested need at the least: their count
// over 32, rounded up.
unsigned minimum_sectors(std::span<const LaneAccess> lanes);
// Distinct bytes requested (bytes several lanes ask for count once).
unsigned distinct_bytes(std::span<const LaneAccess> lanes);
// The largest number of distinct 4-byte words that fall in one bank.
unsigned bank_conflict_degree(std::span<const LaneAccess> lanes);
// The least passes the distinct words need: their count over 32, rounded up
// (2 for 32 lanes of 8 bytes each, with no conflict).
unsigned minimum_bank_passes(std::span<const LaneAccess> lanes);
// Distinct addresses.
unsigned distinct_addresses(std::span<const LaneAccess> lanes);

}  // namespace ravix_host::instrument

#endif
