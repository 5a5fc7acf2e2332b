#include "udp_packets.h"

#include <cstring>

#include "ravix_udp.h"

namespace pipeline {

namespace {

constexpr uint32_t kBitsPerPart = 8;

ravix_header_t expected_header(uint64_t seq, uint32_t first_chan, const ObservationSize &size,
                               const PacketLayout &layout) {
  ravix_header_t h{};
  h.seq = seq;
  h.word_b = static_cast<uint16_t>(first_chan);  // lets a capture check the channel group
  h.count_c = 1;
  h.nbit = kBitsPerPart;
  h.nant = size.nant;
  h.nchan = layout.chans_per_packet;
  h.nframe = layout.nframe;
  h.nsamp = layout.nframe;  // carried instead of word_b by single-channel packets
  return h;
}

}  // namespace

PacketLayout packet_layout(const ObservationSize &size) {
  const uint32_t room = RAVIX_SOCK_BUFSZ - RAVIX_HEADER_BYTES;
  const uint32_t sample_bytes = 2 * size.nant;
  PacketLayout l{};
  // Whole channel groups: the most channels of one time sample that fit.
  l.chans_per_packet = 1;
  for (uint32_t c = size.nchan; c >= 1; --c) {
    if (size.nchan % c == 0 && c * sample_bytes <= room) {
      l.chans_per_packet = c;
      break;
    }
  }
  // Time samples per packet: a power of two (so it divides the block) up to
  // the 16 that the header can describe.
  l.nframe = 16;
  while (l.nframe > 1 && l.nframe * l.chans_per_packet * sample_bytes > room) l.nframe /= 2;
  l.payload_bytes = l.nframe * l.chans_per_packet * sample_bytes;
  l.packets_per_block = uint64_t{size.ndat / l.nframe} * (size.nchan / l.chans_per_packet);
  l.packets = l.packets_per_block * size.nblock;
  return l;
}

PacketCodec::Place PacketCodec::place(uint64_t seq) const {
  const uint64_t groups = size_.nchan / layout_.chans_per_packet;
  return {(seq / groups) * layout_.nframe, static_cast<uint32_t>((seq % groups) * layout_.chans_per_packet)};
}

size_t PacketCodec::pack(uint64_t seq, const std::vector<int8_t> &tfs, uint8_t *packet) const {
  const Place p = place(seq);
  const ravix_header_t h = expected_header(seq, p.first_chan, size_, layout_);
  ravix_encode_v2(packet, &h);
  const size_t run = size_t{2} * layout_.chans_per_packet * size_.nant;
  uint8_t *out = packet + RAVIX_HEADER_BYTES;
  for (uint32_t k = 0; k < layout_.nframe; ++k) {
    const uint64_t offset = 2 * ((p.first_time + k) * size_.nchan + p.first_chan) * size_.nant;
    std::memcpy(out + k * run, tfs.data() + offset, run);
  }
  return RAVIX_HEADER_BYTES + layout_.payload_bytes;
}

std::optional<uint64_t> PacketCodec::unpack(const uint8_t *packet, size_t length,
                                            std::vector<int8_t> &tfs) const {
  if (length != RAVIX_HEADER_BYTES + layout_.payload_bytes) return std::nullopt;
  ravix_header_t h{};
  ravix_decode_v2(packet, &h);
  if (h.seq >= layout_.packets) return std::nullopt;
  const Place p = place(h.seq);
  const ravix_header_t want = expected_header(h.seq, p.first_chan, size_, layout_);
  const bool multi_channel = layout_.chans_per_packet > 1;
  if (h.nbit != want.nbit || h.nant != want.nant || h.nchan % 256 != want.nchan % 256 ||
      h.nframe != want.nframe || (multi_channel && h.word_b != want.word_b) ||
      (!multi_channel && h.nsamp != want.nsamp))
    return std::nullopt;
  const size_t run = size_t{2} * layout_.chans_per_packet * size_.nant;
  const uint8_t *in = packet + RAVIX_HEADER_BYTES;
  for (uint32_t k = 0; k < layout_.nframe; ++k) {
    const uint64_t offset = 2 * ((p.first_time + k) * size_.nchan + p.first_chan) * size_.nant;
    std::memcpy(tfs.data() + offset, in + k * run, run);
  }
  return h.seq;
}

}  // namespace pipeline
