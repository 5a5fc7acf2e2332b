// Packing the observation into layout-v2 packets and capturing it back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ravix_udp.h"
#include "udp_packets.h"

namespace {

using pipeline::ObservationSize;
using pipeline::PacketCodec;
using pipeline::PacketLayout;

ObservationSize make_size(uint32_t nant, uint32_t nchan, uint32_t ndat, uint32_t nblock) {
  ObservationSize s;
  s.nant = nant;
  s.nchan = nchan;
  s.ndat = ndat;
  s.nblock = nblock;
  return s;
}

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
  const uint32_t sample_bytes = 2 * s.nant;  // one channel of one time sample
  EXPECT_LE(RAVIX_HEADER_BYTES + l.payload_bytes, RAVIX_SOCK_BUFSZ);
  EXPECT_EQ(l.payload_bytes, l.nframe * s.nchan * sample_bytes);
  EXPECT_EQ(s.ndat % l.nframe, 0u);
  EXPECT_LE(l.nframe, 16u);
  EXPECT_EQ(l.packets, uint64_t{s.ndat / l.nframe} * s.nblock);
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

INSTANTIATE_TEST_SUITE_P(Sizes, PacketLayoutTest,
                         ::testing::Values(make_size(16, 32, 4096, 1), make_size(16, 48, 2048, 2),
                                           make_size(2, 1, 2048, 1), make_size(16, 1, 2048, 1),
                                           make_size(3, 255, 2048, 1), make_size(5, 7, 2048, 2)));

TEST(PacketLayout, DefaultObservationTravelsInFourSamplesPerPacket) {
  const PacketLayout l = pipeline::packet_layout(make_size(16, 32, 4096, 4));
  EXPECT_EQ(l.nframe, 4u);
  EXPECT_EQ(l.payload_bytes, 4096u);
  EXPECT_EQ(l.packets, 4096u);
}

class PacketRejection : public ::testing::Test {
 protected:
  ObservationSize size = make_size(4, 8, 2048, 1);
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

}  // namespace
