// How the channels of an observation are cut among the processes (ranks)
// that share it: each takes one consecutive group.
#ifndef RAVIX_PIPELINE_CHANNEL_SPLIT_H
#define RAVIX_PIPELINE_CHANNEL_SPLIT_H

#include <cstdint>

#include "launch_groups.h"

namespace pipeline {

// Part k of `total` items in `parts` consecutive parts of nearly equal
// size: items floor(k * total / parts) ... floor((k + 1) * total / parts) - 1.
// 10 channels in 3 parts: {0, 3}, {3, 3}, {6, 4}.
constexpr Group part_of(uint32_t total, uint32_t parts, uint32_t k) {
  const auto first = static_cast<uint32_t>(uint64_t{k} * total / parts);
  const auto end = static_cast<uint32_t>((uint64_t{k} + 1) * total / parts);
  return {first, end - first};
}

}  // namespace pipeline

#endif
