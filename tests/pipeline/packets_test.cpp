// Packing the observation into layout-v2 packets and capturing it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "observation_shape.h"
#include "ravix_udp.h"
#include "udp_packets.h"

namespace {

using pipeline::ObservationSize;
using pipeline::PacketCodec;
using pipeline::PacketLayout;

std::vector<int8_t> random_voltages(const ObservationSize &s) {
  std::mt19937 rng(s.nant * 1000 + s.nchan);
  std::uniform_int_distribution<int> code(-128, 127);
  std::vector<int8_t> v(s.block_bytes() * s.nblock);
  for (int8_t &x : v) x = static_cast<int8_t>(code(rng));
  return v;
}

class PacketLayoutTest : public ::testing::TestWithParam<ObservationSize> {};

TEST_P(PacketLayoutTest, FillsTheCaptureBufferWithWholeTimeSamples) {
  const ObservationSize s = GetParam();
  const PacketLayout l = pipeline::packet_layout(s);
  // One channel of one time sample of a group's antennas: all of them up
  // to 16, otherwise groups of 16 and a last smaller one.
  EXPECT_EQ(l.group_antennas, std::min(s.nant, 16u));
  EXPECT_EQ(l.groups, (s.nant + 15) / 16);
  const uint32_t sample_bytes = 2 * l.group_antennas;
  EXPECT_LE(RAVIX_HEADER_BYTES + l.payload_bytes, RAVIX_SOCK_BUFSZ);
  EXPECT_EQ(l.payload_bytes, l.nframe * s.nchan * sample_bytes);
  EXPECT_EQ(s.ndat % l.nframe, 0u);
  EXPECT_LE(l.nframe, 16u);
  EXPECT_EQ(l.packets, uint64_t{s.ndat / l.nframe} * l.groups * s.nblock);
  // No larger packet of the same kind would fit.
  if (l.nframe < 16) {
    EXPECT_GT(RAVIX_HEADER_BYTES + 2 * l.payload_bytes, RAVIX_SOCK_BUFSZ);
  }
}

TEST_P(PacketLayoutTest, EveryPacketRoundTripsIntoItsPlace) {
  const ObservationSize s = GetParam();
  const PacketLayout l = pipeline::packet_layout(s);
  const PacketCodec codec(s, l);
  const std::vector<int8_t> sent = random_voltages(s);
  std::vector<int8_t> captured(sent.size(), 0);
  std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
  // Backwards, so that placement cannot depend on arrival order.
  for (uint64_t seq = l.packets; seq-- > 0;) {
    const size_t length = codec.pack(seq, sent, packet.data());
    ASSERT_EQ(codec.unpack(packet.data(), length, captured), seq);
  }
  EXPECT_EQ(captured, sent);
}

// The capture places each payload at its offset in a block buffer (packet
// order); turned into TFS that block must be the block that was sent.
TEST_P(PacketLayoutTest, BlockInPacketOrderTurnsIntoTheBlockSent) {
  const ObservationSize s = GetParam();
  const PacketLayout l = pipeline::packet_layout(s);
  const PacketCodec codec(s, l);
  const std::vector<int8_t> sent = random_voltages(s);
  std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
  for (uint32_t b = 0; b < s.nblock; ++b) {
    std::vector<int8_t> packet_order(s.block_bytes(), 0), tfs(s.block_bytes(), 0);
    std::vector<bool> covered(s.block_bytes(), false);
    for (uint64_t p = 0; p < l.packets_per_block; ++p) {
      const uint64_t seq = b * l.packets_per_block + p;
      const size_t length = codec.pack(seq, sent, packet.data());
      ASSERT_EQ(length, RAVIX_HEADER_BYTES + codec.payload_bytes(seq));
      const uint64_t at = codec.block_offset(seq);
      ASSERT_LE(at + codec.payload_bytes(seq), s.block_bytes());
      for (uint64_t k = 0; k < codec.payload_bytes(seq); ++k) {
        ASSERT_FALSE(covered[at + k]) << "payloads overlap at byte " << at + k;
        covered[at + k] = true;
      }
      std::copy_n(packet.begin() + RAVIX_HEADER_BYTES, codec.payload_bytes(seq), packet_order.begin() + at);
    }
    codec.block_to_tfs(packet_order.data(), tfs.data());
    EXPECT_EQ(tfs, std::vector<int8_t>(sent.begin() + b * s.block_bytes(), sent.begin() + (b + 1) * s.block_bytes()))
        << "block " << b;
  }
}

// Up to 16 antennas one packet holds every antenna; more go in groups (40:
// 16, 16 and 8; 17: 16 and 1 at the largest channel count for 16).
INSTANTIATE_TEST_SUITE_P(Sizes, PacketLayoutTest,
                         ::testing::Values(observation_shape(16, 32, 4096, 1), observation_shape(16, 48, 2048, 2),
                                           observation_shape(2, 1, 2048, 1), observation_shape(16, 1, 2048, 1),
                                           observation_shape(3, 255, 2048, 1), observation_shape(5, 7, 2048, 2),
                                           observation_shape(40, 8, 2048, 2), observation_shape(17, 240, 2048, 1),
                                           observation_shape(33, 1, 2048, 1)));

TEST(PacketLayout, DefaultObservationTravelsInFourSamplesPerPacket) {
  const PacketLayout l = pipeline::packet_layout(observation_shape(16, 32, 4096, 4));
  EXPECT_EQ(l.nframe, 4u);
  EXPECT_EQ(l.payload_bytes, 4096u);
  EXPECT_EQ(l.packets, 4096u);
}

class PacketRejection : public ::testing::Test {
 protected:
  ObservationSize size = observation_shape(4, 8, 2048, 1);
  PacketLayout layout = pipeline::packet_layout(size);
  PacketCodec codec{size, layout};
  std::vector<int8_t> sent = random_voltages(size);
  std::vector<int8_t> captured = std::vector<int8_t>(sent.size(), 0);
  std::vector<uint8_t> packet = std::vector<uint8_t>(RAVIX_SOCK_BUFSZ);

  // Packs packet `seq`, lets `spoil` change it, and captures it.
  template <typename Spoil>
  bool accepted(uint64_t seq, Spoil spoil) {
    size_t length = codec.pack(seq, sent, packet.data());
    ravix_header_t h{};
    ravix_decode_v2(packet.data(), &h);
    spoil(h, length);
    ravix_encode_v2(packet.data(), &h);
    return codec.unpack(packet.data(), length, captured).has_value();
  }
};

TEST_F(PacketRejection, AcceptsAnUnchangedPacket) {
  EXPECT_TRUE(accepted(1, [](ravix_header_t &, size_t &) {}));
}

TEST_F(PacketRejection, IgnoresPacketsThatDoNotBelongToTheStream) {
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.nant = 5; }));
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.nbit = 4; }));
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.nframe = 8; }));
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.nchan = 7; }));
  EXPECT_FALSE(accepted(1, [&](ravix_header_t &h, size_t &) { h.seq = layout.packets; }));
  EXPECT_FALSE(accepted(1, [](ravix_header_t &, size_t &length) { --length; }));
  EXPECT_EQ(captured, std::vector<int8_t>(sent.size(), 0)) << "a rejected packet must write nothing";
}

// With antenna groups the header's antenna count is the group's: a packet
// that claims another group's count (or its length) is not of the stream.
TEST_F(PacketRejection, PacketsOfAGroupCarryThatGroupsAntennaCount) {
  size = observation_shape(40, 8, 2048, 1);  // groups of 16, 16 and 8
  layout = pipeline::packet_layout(size);
  codec = PacketCodec{size, layout};
  sent = random_voltages(size);
  captured.assign(sent.size(), 0);
  EXPECT_TRUE(accepted(2, [](ravix_header_t &, size_t &) {}));
  EXPECT_FALSE(accepted(2, [](ravix_header_t &h, size_t &) { h.nant = 16; }));
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.nant = 8; }));
  EXPECT_FALSE(accepted(2, [](ravix_header_t &h, size_t &) { h.seq = 1; }));  // a group-0/1 length
  EXPECT_FALSE(accepted(1, [](ravix_header_t &h, size_t &) { h.seq = 2; }));
}

}  // namespace
