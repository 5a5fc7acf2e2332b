#include "partition.h"

namespace ravix_cornerturn {

Range split(int64_t total, int64_t parts, int64_t k) {
  // 128-bit products: total * parts stays exact for any 64-bit counts.
  const auto bound = [&](int64_t i) {
    return static_cast<int64_t>(static_cast<__int128>(i) * total / parts);
  };
  const int64_t first = bound(k);
  return {first, bound(k + 1) - first};
}

Range Partition::beams_of_rank(int64_t rank) const {
  const Range own = groups_of_rank(rank);
  const int64_t first = beams_of_group(own.first).first;
  const int64_t end = own.count == 0 ? first : beams_of_group(own.end() - 1).end();
  return {first, end - first};
}

}  // namespace ravix_cornerturn
