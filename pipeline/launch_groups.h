// How the beamformer chain cuts a block for the kernels whose per-launch
// tile or table is bounded: channels in groups for the two transposes,
// whose tiles live in the 48 KiB of shared memory of a GPU block, and
// antennas in groups of 16 for the rephasing's constant table of scales.
#ifndef RAVIX_PIPELINE_LAUNCH_GROUPS_H
#define RAVIX_PIPELINE_LAUNCH_GROUPS_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pipeline {

// TFS to FST stages 32 samples of 2 bytes of every signal (antenna and
// channel) of the launch; FT to TF 128 samples and 2 spare words of every
// channel.
constexpr uint32_t kSharedBytesPerBlock = 48 * 1024;
constexpr uint32_t kTfsToFstBytesPerSignal = 2 * 32;
constexpr uint32_t kFtToTfBytesPerChannel = 2 * (128 + 2);
constexpr uint32_t kTfsToFstSignals = kSharedBytesPerBlock / kTfsToFstBytesPerSignal;    // 768
constexpr uint32_t kFtToTfChannels = kSharedBytesPerBlock / kFtToTfBytesPerChannel;      // 189
constexpr uint32_t kRephaseAntennas = 16;  // entries of the rephasing's scale table

// Channels of one TFS-to-FST launch for `nant` antennas (at least one
// channel needs nant <= 768).
constexpr uint32_t tfs_to_fst_channels(uint32_t nant) { return kTfsToFstSignals / nant; }

struct Group {
  uint32_t first;
  uint32_t count;
};

// `total` items in consecutive groups of `per_group`, the last one smaller.
inline std::vector<Group> groups_of(uint32_t total, uint32_t per_group) {
  std::vector<Group> groups;
  for (uint32_t first = 0; first < total; first += per_group) groups.push_back({first, std::min(per_group, total - first)});
  return groups;
}

}  // namespace pipeline

#endif
