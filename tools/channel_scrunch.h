// Sums of groups of adjacent channels, the arithmetic of a frequency
// scrunch. Output channel k of a scrunch by `group` is the sum, from 0.0f and
// in ascending order, of input elements k * group .. k * group + group - 1;
// rows follow each other in the file, so this numbering runs on across rows.
#pragma once

#include <cstdint>

namespace ravix_tools {

// Adds input elements c_begin .. c_end - 1 of the groups of output channels
// first .. first + count - 1, in that order, to their running sums:
// sums[(k - first) * floats_per_element + part] for output channel k. An
// element is 1 float (AC) or 2 (CC, real and imaginary summed apart).
// Called with consecutive channel ranges, the sums come out exactly as one
// call over the whole group would make them.
void add_group_channels(const float* in, float* sums, uint64_t first, uint64_t count, uint64_t group,
                        uint64_t c_begin, uint64_t c_end, int floats_per_element);

}  // namespace ravix_tools
