#include "udp_packets.h"

#include <cstring>

#include "ravix_udp.h"

namespace pipeline {

namespace {

constexpr uint32_t kBitsPerPart = 8;

ravix_header_t expected_header(uint64_t seq, const ObservationSize &size, const PacketLayout &layout) {
  ravix_header_t h{};
  h.seq = seq;
  h.count_c = 1;
  h.nbit = kBitsPerPart;
  h.nant = size.nant;
  h.nchan = size.nchan;
  h.nframe = layout.nframe;
  h.nsamp = layout.nframe;  // carried by the single-channel form only
  return h;
}

}  // namespace

PacketLayout packet_layout(const ObservationSize &size) {
  const uint32_t room = RAVIX_SOCK_BUFSZ - RAVIX_HEADER_BYTES;
  const uint32_t frame_bytes = 2 * size.nchan * size.nant;
  PacketLayout l{};
  // A power of two (so that it divides the block) up to the 16 time
  // samples that the header can describe.
  l.nframe = 16;
  while (l.nframe > 1 && l.nframe * frame_bytes > room) l.nframe /= 2;
  l.payload_bytes = l.nframe * frame_bytes;
  l.packets_per_block = size.ndat / l.nframe;
  l.packets = l.packets_per_block * size.nblock;
  return l;
}

size_t PacketCodec::pack(uint64_t seq, const std::vector<int8_t> &tfs, uint8_t *packet) const {
  const ravix_header_t h = expected_header(seq, size_, layout_);
  ravix_encode_v2(packet, &h);
  std::memcpy(packet + RAVIX_HEADER_BYTES, tfs.data() + seq * layout_.payload_bytes, layout_.payload_bytes);
  return RAVIX_HEADER_BYTES + layout_.payload_bytes;
}

std::optional<uint64_t> PacketCodec::sequence_number(const uint8_t *packet, size_t length) const {
  if (length != RAVIX_HEADER_BYTES + layout_.payload_bytes) return std::nullopt;
  ravix_header_t h{};
  ravix_decode_v2(packet, &h);
  if (h.seq >= layout_.packets) return std::nullopt;
  const ravix_header_t want = expected_header(h.seq, size_, layout_);
  const bool single_channel = size_.nchan < 2;
  if (h.nbit != want.nbit || h.nant != want.nant || h.nchan != want.nchan || h.nframe != want.nframe ||
      (single_channel && h.nsamp != want.nsamp))
    return std::nullopt;
  return h.seq;
}

std::optional<uint64_t> PacketCodec::unpack(const uint8_t *packet, size_t length,
                                            std::vector<int8_t> &tfs) const {
  const std::optional<uint64_t> seq = sequence_number(packet, length);
  if (seq)
    std::memcpy(tfs.data() + *seq * layout_.payload_bytes, packet + RAVIX_HEADER_BYTES, layout_.payload_bytes);
  return seq;
}

}  // namespace pipeline
