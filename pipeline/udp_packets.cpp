/*
 * Splits the observation's voltages into numbered UDP packets and puts them back. packet_layout
 * fixes how many time samples and antennas a packet carries, and PacketCodec derives everything
 * else from the sequence number. Packets advance through the antenna groups first and then in
 * time. pack, unpack and block_to_tfs share for_each_run, so they agree on where each byte
 * belongs.
 */
#include "udp_packets.h"

#include <algorithm>
#include <cstring>

#include "ravix_udp.h"

namespace pipeline {

namespace {

constexpr uint32_t kBitsPerPart = 8;

// Both pack and sequence_number use this header, so a change here alters what is sent and what is
// accepted together.
ravix_header_t expected_header(uint64_t seq, uint32_t nant, const ObservationSize &size,
                               const PacketLayout &layout) {
  ravix_header_t h{};
  h.seq = seq;
  h.count_c = 1;
  h.nbit = kBitsPerPart;
  h.nant = nant;
  h.nchan = size.nchan;
  h.nframe = layout.nframe;
  h.nsamp = layout.nframe;  // carried by the single-channel form only
  return h;
}

}  // namespace

PacketLayout packet_layout(const ObservationSize &size) {
  const uint32_t room = RAVIX_SOCK_BUFSZ - RAVIX_HEADER_BYTES;
  PacketLayout l{};
  l.nchan = size.nchan;
  // Rounds up: if a packet held 4 antennas, 10 antennas would need 3 groups, the last with 2.
  l.groups = (size.nant + kAntennasPerPacket - 1) / kAntennasPerPacket;
  l.group_antennas = std::min(size.nant, kAntennasPerPacket);
  // Two bytes per complex sample, sized for a full group, so the packets of a shorter last group
  // are no larger.
  const uint32_t frame_bytes = 2 * size.nchan * l.group_antennas;
  // A power of two (so that it divides the block) up to the 16 time
  // samples that the header can describe.
  l.nframe = 16;
  while (l.nframe > 1 && l.nframe * frame_bytes > room) l.nframe /= 2;
  l.payload_bytes = l.nframe * frame_bytes;
  l.packets_per_block = uint64_t{size.ndat / l.nframe} * l.groups;
  l.packets = l.packets_per_block * size.nblock;
  return l;
}

uint32_t PacketCodec::antennas_of(uint32_t group) const {
  return std::min(layout_.group_antennas, size_.nant - group * layout_.group_antennas);
}

uint32_t PacketCodec::payload_bytes(uint64_t seq) const {
  return layout_.nframe * 2 * size_.nchan * antennas_of(group_of(seq));
}

// Where a packet's payload starts in a block kept in packet order, each payload in one piece. With
// 10 antennas in groups of 4, packet 5 (time packet 1, group 2) follows 10 + 8 = 18 antennas'
// worth of data.
uint64_t PacketCodec::block_offset(uint64_t seq) const {
  const uint64_t within = seq % layout_.packets_per_block;
  const uint64_t time_packet = within / layout_.groups;
  const uint64_t earlier_antennas = uint64_t{group_of(seq)} * layout_.group_antennas;
  return (time_packet * size_.nant + earlier_antennas) * 2 * size_.nchan * layout_.nframe;
}

template <typename Copy>
void PacketCodec::for_each_run(uint64_t seq, Copy copy) const {
  const uint32_t group = group_of(seq);
  // Counted from the start of the observation, not of the block: with 3 groups and 16 frames,
  // packet 5 starts at frame 16. Hence pack and unpack need a tfs array that spans all blocks.
  const uint64_t first_frame = seq / layout_.groups * layout_.nframe;
  const uint64_t first_antenna = uint64_t{group} * layout_.group_antennas;
  // Antennas vary fastest in TFS order, so a group's samples at one time and channel are
  // contiguous and can be copied in one go.
  const uint32_t run = 2 * antennas_of(group);
  for (uint64_t t = first_frame; t < first_frame + layout_.nframe; ++t)
    for (uint32_t f = 0; f < size_.nchan; ++f) copy(2 * ((t * size_.nchan + f) * size_.nant + first_antenna), run);
}

size_t PacketCodec::pack(uint64_t seq, const std::vector<int8_t> &tfs, uint8_t *packet) const {
  const ravix_header_t h = expected_header(seq, antennas_of(group_of(seq)), size_, layout_);
  ravix_encode_v2(packet, &h);
  uint8_t *to = packet + RAVIX_HEADER_BYTES;
  for_each_run(seq, [&](uint64_t from, uint32_t bytes) {
    std::memcpy(to, tfs.data() + from, bytes);
    to += bytes;
  });
  return RAVIX_HEADER_BYTES + payload_bytes(seq);
}

std::optional<uint64_t> PacketCodec::sequence_number(const uint8_t *packet, size_t length) const {
  if (length < RAVIX_HEADER_BYTES) return std::nullopt;
  ravix_header_t h{};
  ravix_decode_v2(packet, &h);
  // The range is tested first because the expected length is worked out from the sequence number,
  // and a shorter last group has shorter packets.
  if (h.seq >= layout_.packets || length != RAVIX_HEADER_BYTES + payload_bytes(h.seq)) return std::nullopt;
  const ravix_header_t want = expected_header(h.seq, antennas_of(group_of(h.seq)), size_, layout_);
  // With several channels the header does not carry nsamp, so comparing it would turn down good
  // packets.
  const bool single_channel = size_.nchan < 2;
  if (h.nbit != want.nbit || h.nant != want.nant || h.nchan != want.nchan || h.nframe != want.nframe ||
      (single_channel && h.nsamp != want.nsamp))
    return std::nullopt;
  return h.seq;
}

std::optional<uint64_t> PacketCodec::unpack(const uint8_t *packet, size_t length,
                                            std::vector<int8_t> &tfs) const {
  const std::optional<uint64_t> seq = sequence_number(packet, length);
  // A packet that does not match the layout leaves tfs untouched.
  if (!seq) return seq;
  const uint8_t *from = packet + RAVIX_HEADER_BYTES;
  for_each_run(*seq, [&](uint64_t to, uint32_t bytes) {
    std::memcpy(tfs.data() + to, from, bytes);
    from += bytes;
  });
  return seq;
}

void PacketCodec::block_to_tfs(const int8_t *packet_order, int8_t *tfs) const {
  // With one group each packet holds all antennas, so packet order already is TFS order.
  if (layout_.groups == 1) {
    std::copy(packet_order, packet_order + size_.block_bytes(), tfs);
    return;
  }
  // Every packet of the first block: the offsets repeat from block to block.
  for (uint64_t seq = 0; seq < layout_.packets_per_block; ++seq) {
    const int8_t *from = packet_order + block_offset(seq);
    for_each_run(seq, [&](uint64_t to, uint32_t bytes) {
      std::memcpy(tfs + to, from, bytes);
      from += bytes;
    });
  }
}

}  // namespace pipeline
