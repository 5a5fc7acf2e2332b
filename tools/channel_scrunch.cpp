#include "channel_scrunch.h"

#include <cstring>

namespace ravix_tools {
namespace {

// Output channels summed side by side: each sum still runs over its channels
// in ascending order, so the rounding is that of one sum at a time, but the
// adds of different sums do not wait for each other.
constexpr uint64_t kChannelsAtOnce = 8;

// Four floats in one register. GCC and Clang give it element-wise
// arithmetic, whose adds round each lane exactly as a scalar add would.
typedef float Floats4 __attribute__((vector_size(16)));

Floats4 load4(const float* from) {
  Floats4 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// Adds channels 0 .. n - 1 of each of `Channels` groups, in that order, to
// the group's sums; from[k] is group k's first float. Every sum is a register
// lane of its own: neighbouring channels of several groups are loaded
// together and transposed so that one vector add takes one channel of each
// of 4 / FloatsPerElement groups. The lanes still add their channels one at
// a time in ascending order, so the rounding is that of the plain sum.
template <uint64_t Channels, int FloatsPerElement>
void add_channels(float (&sum)[Channels][FloatsPerElement], const float* const (&from)[Channels], uint64_t n) {
  static_assert(Channels % (4 / FloatsPerElement) == 0, "whole vectors of sums");
  constexpr uint64_t kVectors = Channels * FloatsPerElement / 4;
  Floats4 acc[kVectors];
  std::memcpy(acc, sum, sizeof acc);
  uint64_t c = 0;
  if constexpr (FloatsPerElement == 2) {
    // Lanes: group 2v (real, imaginary), group 2v + 1 (real, imaginary).
    for (; c + 2 <= n; c += 2) {
#pragma GCC unroll 4
      for (uint64_t v = 0; v < kVectors; ++v) {
        const Floats4 a = load4(from[2 * v] + 2 * c);
        const Floats4 b = load4(from[2 * v + 1] + 2 * c);
        acc[v] += __builtin_shufflevector(a, b, 0, 1, 4, 5);
        acc[v] += __builtin_shufflevector(a, b, 2, 3, 6, 7);
      }
    }
  } else {
    // Lanes: groups 4v .. 4v + 3; four channels of each are transposed.
    for (; c + 4 <= n; c += 4) {
#pragma GCC unroll 2
      for (uint64_t v = 0; v < kVectors; ++v) {
        const Floats4 r0 = load4(from[4 * v] + c), r1 = load4(from[4 * v + 1] + c);
        const Floats4 r2 = load4(from[4 * v + 2] + c), r3 = load4(from[4 * v + 3] + c);
        const Floats4 low01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
        const Floats4 low23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
        const Floats4 high01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
        const Floats4 high23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
        acc[v] += __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
        acc[v] += __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
        acc[v] += __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
        acc[v] += __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
      }
    }
  }
  // The channels left over, one at a time.
  for (; c < n; ++c) {
    for (uint64_t v = 0; v < kVectors; ++v) {
      Floats4 next;
      for (int lane = 0; lane < 4; ++lane) {
        const float* group = from[v * 4 / FloatsPerElement + lane / FloatsPerElement];
        next[lane] = group[c * FloatsPerElement + lane % FloatsPerElement];
      }
      acc[v] += next;
    }
  }
  std::memcpy(sum, acc, sizeof acc);
}

// The same for a single group: a plain sum in a register.
template <int FloatsPerElement>
void add_channels(float (&sum)[1][FloatsPerElement], const float* const (&from)[1], uint64_t n) {
  float acc[FloatsPerElement];
  std::memcpy(acc, sum, sizeof acc);
  for (uint64_t c = 0; c < n; ++c) {
    for (int p = 0; p < FloatsPerElement; ++p) acc[p] += from[0][c * FloatsPerElement + p];
  }
  std::memcpy(sum, acc, sizeof acc);
}

// add_group_channels for `Channels` output channels from `first` on, read in
// place: the loads of each group run along consecutive lines, which the
// prefetcher follows even when the groups lie a power of two apart.
template <uint64_t Channels, int FloatsPerElement>
void add_channels_of(const float* in, float* sums, uint64_t first, uint64_t group, uint64_t c_begin,
                     uint64_t c_end) {
  float sum[Channels][FloatsPerElement];
  std::memcpy(sum, sums, sizeof sum);
  const float* from[Channels];
  for (uint64_t k = 0; k < Channels; ++k) from[k] = in + ((first + k) * group + c_begin) * FloatsPerElement;
  add_channels(sum, from, c_end - c_begin);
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
