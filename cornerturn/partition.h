// Which channels, beam groups and beams each rank of a corner turn owns.
#pragma once

#include <cstdint>

namespace ravix_cornerturn {

// Consecutive items first ... first + count - 1.
struct Range {
  int64_t first = 0;
  int64_t count = 0;
  int64_t end() const { return first + count; }
};

// Part k of `total` items cut into `parts` consecutive parts of nearly equal
// size: items floor(k * total / parts) ... floor((k + 1) * total / parts) - 1.
// The same rule cuts beams into groups, channels among ranks and groups
// among ranks, so sizes differ by at most one and empty parts come only when
// there are more parts than items.
Range split(int64_t total, int64_t parts, int64_t k);

struct Partition {
  int64_t channels = 0;
  int64_t beams = 0;
  int64_t groups = 0;
  int64_t ranks = 0;

  Range channels_of_rank(int64_t rank) const { return split(channels, ranks, rank); }
  Range groups_of_rank(int64_t rank) const { return split(groups, ranks, rank); }
  Range beams_of_group(int64_t group) const { return split(beams, groups, group); }
  // The groups of a rank are consecutive, so their beams are too.
  Range beams_of_rank(int64_t rank) const;
};

}  // namespace ravix_cornerturn
