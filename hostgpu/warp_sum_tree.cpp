// The shuffle-down sum tree of a warp as one warp collective: at each
// distance d from `first` down to `last`, halving, every lane adds the value
// of the lane d above it, or its own where there is none (as
// __shfl_down_sync gives it over a full warp). The lane that completes the
// collective runs the tree for all 32 lanes, in the layer rather than in the
// kernel, so that the instrumented build counts none of it as the kernel's
// accesses.
#include <cstring>

#include "block_runner.h"

namespace ravix_host {

namespace {

struct Distances {
  unsigned first, last;
};

void sum_down_all_lanes(const uint64_t offered[32], uint64_t received[32], uint32_t, const void* arg) {
  const Distances& d = *static_cast<const Distances*>(arg);
  float value[32];
  for (unsigned lane = 0; lane < 32; ++lane) std::memcpy(&value[lane], &offered[lane], sizeof(float));
  // Ascending lanes read lanes above them, which this distance has not yet
  // changed: each lane adds the value of the step before.
  for (unsigned distance = d.first; distance >= d.last; distance /= 2) {
    for (unsigned lane = 0; lane < 32; ++lane) value[lane] += value[lane + distance < 32 ? lane + distance : lane];
  }
  for (unsigned lane = 0; lane < 32; ++lane) {
    received[lane] = 0;
    std::memcpy(&received[lane], &value[lane], sizeof(float));
  }
}

}  // namespace

float warp_shuffle_down_sum(unsigned mask, float value, unsigned first, unsigned last) {
  const Distances distances{first, last};
  uint64_t mine = 0;
  std::memcpy(&mine, &value, sizeof value);
  const uint64_t sum = warp_collective(mask, mine, sum_down_all_lanes, &distances, __builtin_return_address(0));
  float result;
  std::memcpy(&result, &sum, sizeof result);
  return result;
}

}  // namespace ravix_host
