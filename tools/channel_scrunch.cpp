#include "channel_scrunch.h"

#include <cstring>

namespace ravix_tools {
namespace {

// Output channels summed side by side: each sum still runs over its channels
// in ascending order, so the rounding is that of one sum at a time, but the
// adds of different sums do not wait for each other.
constexpr uint64_t kChannelsAtOnce = 8;
// Channels of each group copied at a time into a small tile: the groups may
// lie a power of two apart, and reading all of them in step would map them
// to the same few cache sets and miss the first-level cache on every float.
constexpr uint64_t kTileChannels = 64;

// Adds channels 0 .. n - 1 of each of `Channels` groups, in that order, to
// the group's sums; from[k] is group k's first float. The loops over the
// groups are unrolled so that every sum stays in a register: kept in memory,
// each add would wait for the store of the one before.
template <uint64_t Channels, int FloatsPerElement>
void add_channels(float (&sum)[Channels][FloatsPerElement], const float* const (&from)[Channels], uint64_t n) {
  float acc[Channels][FloatsPerElement];
  std::memcpy(acc, sum, sizeof acc);
  for (uint64_t c = 0; c < n; ++c) {
#pragma GCC unroll 8
    for (uint64_t k = 0; k < Channels; ++k) {
#pragma GCC unroll 2
      for (int p = 0; p < FloatsPerElement; ++p) acc[k][p] += from[k][c * FloatsPerElement + p];
    }
  }
  std::memcpy(sum, acc, sizeof acc);
}

// add_group_channels for `Channels` output channels from `first` on. Groups
// shorter than a tile lie close together and are read in place.
template <uint64_t Channels, int FloatsPerElement>
void add_channels_of(const float* in, float* sums, uint64_t first, uint64_t group, uint64_t c_begin,
                     uint64_t c_end) {
  float sum[Channels][FloatsPerElement];
  std::memcpy(sum, sums, sizeof sum);
  const float* from[Channels];
  if (group < kTileChannels) {
    for (uint64_t k = 0; k < Channels; ++k) from[k] = in + ((first + k) * group + c_begin) * FloatsPerElement;
    add_channels(sum, from, c_end - c_begin);
  } else {
    float tile[Channels][kTileChannels * FloatsPerElement];
    for (uint64_t k = 0; k < Channels; ++k) from[k] = tile[k];
    for (uint64_t c0 = c_begin; c0 < c_end; c0 += kTileChannels) {
      const uint64_t n = c_end - c0 < kTileChannels ? c_end - c0 : kTileChannels;
      for (uint64_t k = 0; k < Channels; ++k) {
        const float* const source = in + ((first + k) * group + c0) * FloatsPerElement;
        // A copy of constant size becomes a few vector moves instead of a
        // call or a string instruction that takes long to start.
        if (n == kTileChannels) {
          std::memcpy(tile[k], source, sizeof tile[k]);
        } else {
          std::memcpy(tile[k], source, n * FloatsPerElement * sizeof(float));
        }
      }
      add_channels(sum, from, n);
    }
  }
  std::memcpy(sums, sum, sizeof sum);
}

template <int FloatsPerElement>
void add_group_channels_of(const float* in, float* sums, uint64_t first, uint64_t count, uint64_t group,
                           uint64_t c_begin, uint64_t c_end) {
  uint64_t k = 0;
  for (; k + kChannelsAtOnce <= count; k += kChannelsAtOnce) {
    add_channels_of<kChannelsAtOnce, FloatsPerElement>(in, sums + k * FloatsPerElement, first + k, group, c_begin,
                                                       c_end);
  }
  for (; k < count; ++k) {
    add_channels_of<1, FloatsPerElement>(in, sums + k * FloatsPerElement, first + k, group, c_begin, c_end);
  }
}

}  // namespace

void add_group_channels(const float* in, float* sums, uint64_t first, uint64_t count, uint64_t group,
                        uint64_t c_begin, uint64_t c_end, int floats_per_element) {
  if (floats_per_element == 1) {
    add_group_channels_of<1>(in, sums, first, count, group, c_begin, c_end);
  } else {
    add_group_channels_of<2>(in, sums, first, count, group, c_begin, c_end);
  }
}

}  // namespace ravix_tools
