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

// How the voltages are cut into packets: each packet carries `nframe`
// consecutive time samples of every channel and antenna, in TFS order,
// behind a layout-v2 header; its sequence number is its index in the
// stream.
struct PacketLayout {
  uint32_t nframe;
  uint32_t payload_bytes;
  uint64_t packets_per_block;
  uint64_t packets;  // in the whole observation
};

// The largest packets that fit the 7696-byte capture buffer (the observation
// sizes that the pipeline accepts keep one time sample well below it).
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
  // payload into `tfs`; returns its sequence number, or nothing when the
  // packet does not belong to the stream.
  std::optional<uint64_t> unpack(const uint8_t *packet, size_t length, std::vector<int8_t> &tfs) const;

 private:
  ObservationSize size_;
  PacketLayout layout_;
};

}  // namespace pipeline

#endif
