#include "instrument/check_warp_order.h"

#include <algorithm>

namespace ravix_host::instrument {

void WarpOrder::begin_block(unsigned thread_count) {
  warps_.resize((thread_count + 31) / 32);
  for (size_t i = 0; i < warps_.size(); ++i) {
    Warp& w = warps_[i];
    unsigned lanes = std::min(32u, thread_count - static_cast<unsigned>(i) * 32);
    w.live = lanes == 32 ? ~0u : (1u << lanes) - 1;
    w.arrived = 0;
    // A lane's own clock starts at 1 and the others' at 0: nothing of another
    // lane is known yet.
    for (unsigned lane = 0; lane < 32; ++lane) {
      w.clocks[lane].fill(0);
      w.clocks[lane][lane] = 1;
    }
  }
}

void WarpOrder::try_release(Warp& w, uint32_t need) {
  if ((w.arrived & need) != need) return;
  std::array<uint32_t, 32> known{};
  for (uint32_t m = need; m; m &= m - 1) {
    const auto& c = w.clocks[__builtin_ctz(m)];
    for (unsigned i = 0; i < 32; ++i) known[i] = std::max(known[i], c[i]);
  }
  for (uint32_t m = need; m; m &= m - 1) {
    unsigned lane = static_cast<unsigned>(__builtin_ctz(m));
    w.clocks[lane] = known;
    ++w.clocks[lane][lane];
  }
  w.arrived &= ~need;
}

void WarpOrder::arrive(unsigned thread_linear, uint32_t mask) {
  Warp& w = warps_[thread_linear / 32];
  uint32_t lane_bit = 1u << (thread_linear % 32);
  w.arrived |= lane_bit;
  w.wait_mask[thread_linear % 32] = mask | lane_bit;
  try_release(w, w.wait_mask[thread_linear % 32] & w.live);
}

// A lane that returns no longer holds up the warp barriers of the others.
void WarpOrder::returned(unsigned thread_linear) {
  Warp& w = warps_[thread_linear / 32];
  w.live &= ~(1u << (thread_linear % 32));
  for (uint32_t m = w.arrived; m; m &= m - 1) {
    unsigned lane = static_cast<unsigned>(__builtin_ctz(m));
    if (w.arrived & (1u << lane)) try_release(w, w.wait_mask[lane] & w.live);
  }
}

}  // namespace ravix_host::instrument
