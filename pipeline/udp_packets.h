// Packing voltages into packets and unpacking them: the layout-v2 header
// and the time samples that a sequence number stands for.
#ifndef RAVIX_PIPELINE_UDP_PACKETS_H
#define RAVIX_PIPELINE_UDP_PACKETS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "observation.h"
#include "udp_transport.h"

namespace pipeline {

class PacketCodec {
 public:
  PacketCodec(const ObservationSize &size, const PacketLayout &layout) : size_(size), layout_(layout) {}

  // Writes packet `seq` of `tfs` into `packet` and returns its length.
  size_t pack(uint64_t seq, const std::vector<int8_t> &tfs, uint8_t *packet) const;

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
