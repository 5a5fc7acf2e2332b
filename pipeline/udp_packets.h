// Packing voltages into packets and unpacking them: the layout-v2 header
// and the time samples that a sequence number stands for.
#ifndef RAVIX_PIPELINE_UDP_PACKETS_H
#define RAVIX_PIPELINE_UDP_PACKETS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "observation.h"

namespace pipeline {

// The header describes at most this many antennas in a packet.
constexpr uint32_t kAntennasPerPacket = 16;

// How the voltages are cut into packets. The antennas go in groups of at
// most 16 (the header's range), the last group the smaller one; each packet
// carries `nframe` consecutive time samples of every channel and of one
// group's antennas, in TFS order, behind a layout-v2 header. Sequence number
// = time packet x groups + group, so the packets of one time range follow
// each other and the stream stays in time order. Within a block the
// payloads lie one after the other in sequence order ("packet order"),
// which is TFS order itself when there is one group.
struct PacketLayout {
  uint32_t nchan;          // channels of a packet
  uint32_t nframe;
  uint32_t payload_bytes;  // of a packet of a whole group
  uint32_t groups;         // antenna groups
  uint32_t group_antennas; // antennas of a whole group
  uint64_t packets_per_block;
  uint64_t packets;  // in the whole observation
};

// The largest packets that fit the 7696-byte capture buffer (the observation
// sizes that the pipeline accepts keep one time sample of a group below it).
PacketLayout packet_layout(const ObservationSize &size);

class PacketCodec {
 public:
  PacketCodec(const ObservationSize &size, const PacketLayout &layout) : size_(size), layout_(layout) {}

  // Writes packet `seq` of `tfs` into `packet` and returns its length.
  size_t pack(uint64_t seq, const std::vector<int8_t> &tfs, uint8_t *packet) const;

  // The sequence number of a packet of this stream, or nothing when the
  // packet does not belong to it (size, header fields or sequence number).
  std::optional<uint64_t> sequence_number(const uint8_t *packet, size_t length) const;

  // Checks a captured packet against the stream's geometry and copies its
  // payload into its place in `tfs`, the whole observation; returns its
  // sequence number, or nothing when the packet does not belong to the
  // stream.
  std::optional<uint64_t> unpack(const uint8_t *packet, size_t length, std::vector<int8_t> &tfs) const;

  // Where packet `seq`'s payload lies within its block in packet order,
  // and its length.
  uint64_t block_offset(uint64_t seq) const;
  uint32_t payload_bytes(uint64_t seq) const;

  // A block in packet order to TFS order (a plain copy for one group).
  void block_to_tfs(const int8_t *packet_order, int8_t *tfs) const;

 private:
  uint32_t group_of(uint64_t seq) const { return static_cast<uint32_t>(seq % layout_.groups); }
  uint32_t antennas_of(uint32_t group) const;
  // Calls copy(tfs offset, bytes) for each run of one channel of packet
  // `seq`, in payload order.
  template <typename Copy>
  void for_each_run(uint64_t seq, Copy copy) const;

  ObservationSize size_;
  PacketLayout layout_;
};

}  // namespace pipeline

#endif
