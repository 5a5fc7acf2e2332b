// Packets placed into the capture ring by sequence number: exact counts and
// every byte of every block handed to the chain, for arrival orders with
// gaps, duplicates, reordering, foreign packets and reuse of the ring.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

#include "capture_ring.h"
#include "capture_session.h"
#include "ravix_udp.h"
#include "udp_packets.h"

namespace {

using pipeline::CaptureCounts;
using pipeline::CaptureRing;
using pipeline::CaptureSession;
using pipeline::CaptureSink;
using pipeline::ObservationSize;
using pipeline::PacketCodec;
using pipeline::PacketLayout;

// 2 antennas, 1 channel, 16 samples per packet, 4 packets per block, 3 blocks.
ObservationSize tiny_size() {
  ObservationSize s;
  s.nant = 2;
  s.nchan = 1;
  s.ndat = 64;
  s.nblock = 3;
  return s;
}

// Arrival markers beside sequence numbers: packets of another stream.
constexpr int64_t kShort = -1;         // one byte short of the stream's packets
constexpr int64_t kOtherNbit = -2;     // the stream's length, another sample width
constexpr int64_t kBeyondStream = -3;  // a sequence number past the stream's end

struct RingCase {
  const char *name;
  uint32_t depth;
  std::vector<int64_t> arrivals;
  CaptureCounts want;  // kernel_drops and overrun stay zero here
};

class Stream {
 public:
  Stream() : size_(tiny_size()), layout_(pipeline::packet_layout(size_)), codec_(size_, layout_) {
    voltages_.resize(size_.block_bytes() * size_.nblock);
    for (size_t i = 0; i < voltages_.size(); ++i) voltages_[i] = static_cast<int8_t>(i * 7 + 3);
  }

  std::vector<uint8_t> packet(int64_t arrival) const {
    std::vector<uint8_t> p(RAVIX_SOCK_BUFSZ);
    const uint64_t seq = arrival >= 0 ? static_cast<uint64_t>(arrival) : 0;
    p.resize(codec_.pack(seq, voltages_, p.data()));
    ravix_header_t h{};
    ravix_decode_v2(p.data(), &h);
    if (arrival == kShort) p.pop_back();
    if (arrival == kOtherNbit) h.nbit = 4;
    if (arrival == kBeyondStream) h.seq = layout_.packets;
    if (arrival == kOtherNbit || arrival == kBeyondStream) ravix_encode_v2(p.data(), &h);
    return p;
  }

  const ObservationSize &size() const { return size_; }
  const PacketLayout &layout() const { return layout_; }
  const std::vector<int8_t> &voltages() const { return voltages_; }

 private:
  ObservationSize size_;
  PacketLayout layout_;
  PacketCodec codec_;
  std::vector<int8_t> voltages_;
};

// A chain that takes every block as soon as it is handed over, keeps a copy
// and gives the buffer back.
struct PromptChain {
  std::vector<uint64_t> order;
  std::vector<std::vector<int8_t>> blocks;

  void take_all(CaptureRing &ring, uint64_t block_bytes) {
    while (const auto b = ring.take(std::chrono::milliseconds(0))) {
      order.push_back(b->index);
      blocks.emplace_back(block_bytes, 0);
      if (b->data != nullptr) std::copy(b->data, b->data + block_bytes, blocks.back().begin());
      ring.give_back(*b);
    }
  }
};

void expect_counts(const CaptureCounts &got, const CaptureCounts &want) {
  EXPECT_EQ(got.received, want.received);
  EXPECT_EQ(got.lost, want.lost);
  EXPECT_EQ(got.duplicates, want.duplicates);
  EXPECT_EQ(got.reordered, want.reordered);
  EXPECT_EQ(got.foreign, want.foreign);
  EXPECT_EQ(got.late, want.late);
  EXPECT_EQ(got.overrun, want.overrun);
  EXPECT_EQ(got.lost_per_block, want.lost_per_block);
}

// Each block as the chain must see it: the payloads of the packets that
// reached it in time, zeros for the others.
std::vector<int8_t> expected_block(const Stream &s, uint64_t block, const std::set<uint64_t> &placed) {
  const PacketLayout &l = s.layout();
  std::vector<int8_t> want(s.size().block_bytes(), 0);
  for (uint64_t p = 0; p < l.packets_per_block; ++p) {
    const uint64_t seq = block * l.packets_per_block + p;
    if (!placed.count(seq)) continue;
    std::copy_n(s.voltages().begin() + seq * l.payload_bytes, l.payload_bytes, want.begin() + p * l.payload_bytes);
  }
  return want;
}

CaptureCounts counts(uint64_t received, uint64_t duplicates, uint64_t reordered, uint64_t foreign, uint64_t late,
                     std::vector<uint64_t> lost_per_block) {
  CaptureCounts c;
  c.received = received;
  c.duplicates = duplicates;
  c.reordered = reordered;
  c.foreign = foreign;
  c.late = late;
  for (uint64_t n : lost_per_block) c.lost += n;
  c.lost_per_block = lost_per_block;
  return c;
}

std::vector<int64_t> range(int64_t first, int64_t end) {
  std::vector<int64_t> v;
  for (int64_t i = first; i < end; ++i) v.push_back(i);
  return v;
}

std::vector<int64_t> join(std::initializer_list<std::vector<int64_t>> parts) {
  std::vector<int64_t> v;
  for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

class CaptureRingTest : public ::testing::TestWithParam<RingCase> {};

void place_all(CaptureRing &ring, const Stream &s, const std::vector<int64_t> &arrivals);

void expect_case(CaptureRing &ring, const RingCase &c, const Stream &s) {
  PromptChain chain;
  std::set<uint64_t> placed;
  std::set<uint64_t> handed;
  for (int64_t a : c.arrivals) {
    const uint64_t block = a >= 0 ? static_cast<uint64_t>(a) / s.layout().packets_per_block : 0;
    // A packet reaches its block unless the block was handed over already.
    const bool in_time = a >= 0 && !std::count(chain.order.begin(), chain.order.end(), block);
    const std::vector<uint8_t> p = s.packet(a);
    ring.place(p.data(), p.size());
    if (in_time) placed.insert(static_cast<uint64_t>(a));
    chain.take_all(ring, s.size().block_bytes());
  }
  ring.finish();
  chain.take_all(ring, s.size().block_bytes());

  EXPECT_TRUE(ring.complete());
  EXPECT_TRUE(ring.drained());
  ASSERT_EQ(chain.order, (std::vector<uint64_t>{0, 1, 2}));
  for (uint64_t b = 0; b < 3; ++b) EXPECT_EQ(chain.blocks[b], expected_block(s, b, placed)) << "block " << b;
  expect_counts(ring.counts(), c.want);
}

TEST_P(CaptureRingTest, CountsExactlyAndPlacesEveryPacketInItsBlock) {
  const Stream s;
  CaptureRing ring(s.size(), s.layout(), GetParam().depth);
  expect_case(ring, GetParam(), s);
}

// A ring restarted after a stream that left every buffer full, a block
// without a buffer and packets seen: nothing of it shows in the next one.
TEST_P(CaptureRingTest, CountsAfterARestartAsOnAFreshRing) {
  const Stream s;
  CaptureRing ring(s.size(), s.layout(), GetParam().depth);
  place_all(ring, s, range(0, 12));
  ring.finish();
  ring.restart();
  expect_case(ring, GetParam(), s);
}

const std::vector<int64_t> kAll = range(0, 12);

INSTANTIATE_TEST_SUITE_P(
    Arrivals, CaptureRingTest,
    ::testing::Values(
        RingCase{"InOrder", 2, kAll, counts(12, 0, 0, 0, 0, {0, 0, 0})},
        RingCase{"InOrderThroughOneBuffer", 1, kAll, counts(12, 0, 0, 0, 0, {0, 0, 0})},
        RingCase{"Gaps", 2, {0, 2, 3, 4, 5, 8, 9, 10, 11}, counts(9, 0, 0, 0, 0, {1, 2, 0})},
        RingCase{"WholeBlockMissing", 1, join({range(0, 4), range(8, 12)}), counts(8, 0, 0, 0, 0, {0, 4, 0})},
        RingCase{"LastPacketsMissing", 2, range(0, 10), counts(10, 0, 0, 0, 0, {0, 0, 2})},
        RingCase{"Duplicates", 2, join({{0, 1, 1, 2, 3, 3}, range(4, 12), {0, 11}}),
                 counts(12, 4, 0, 0, 0, {0, 0, 0})},
        RingCase{"SwappedPairs", 2, {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10}, counts(12, 0, 6, 0, 0, {0, 0, 0})},
        RingCase{"BlockBoundaryCrossedBackwards", 2, join({range(4, 8), range(0, 4), range(8, 12)}),
                 counts(12, 0, 4, 0, 0, {0, 0, 0})},
        RingCase{"LateAfterItsBlockWasHandedOver", 1, join({{0, 1, 2}, range(4, 8), {3}, range(8, 12)}),
                 counts(11, 0, 0, 0, 1, {1, 0, 0})},
        RingCase{"LateDuplicateOfAWholeBlock", 1, join({range(0, 8), {2}, range(8, 12)}),
                 counts(12, 1, 0, 0, 0, {0, 0, 0})},
        RingCase{"ForeignPackets", 2, join({{kShort}, range(0, 6), {kOtherNbit}, range(6, 12), {kBeyondStream}}),
                 counts(12, 0, 0, 3, 0, {0, 0, 0})},
        RingCase{"EverythingAtOnce", 2,
                 join({{1, kShort, 0, 0, 3, 5, 4, 6, 7, 11, 9, kOtherNbit, 8, 9}}),
                 counts(10, 2, 4, 2, 0, {1, 0, 1})}),
    [](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

void place_all(CaptureRing &ring, const Stream &s, const std::vector<int64_t> &arrivals) {
  for (int64_t a : arrivals) {
    const std::vector<uint8_t> p = s.packet(a);
    ring.place(p.data(), p.size());
  }
}

std::vector<int8_t> contents(const CaptureRing::Block &b, const Stream &s) {
  return std::vector<int8_t>(b.data, b.data + s.size().block_bytes());
}

TEST(CaptureRingOverrun, DropsPacketsWhileTheChainHoldsEveryBufferAndResumesAfter) {
  const Stream s;
  CaptureRing ring(s.size(), s.layout(), 1);  // two buffers
  place_all(ring, s, range(0, 8));
  // Blocks 0 and 1 were whole and are handed over; block 2 finds no buffer.
  place_all(ring, s, {8});
  const auto first = ring.take(std::chrono::milliseconds(0));
  const auto second = ring.take(std::chrono::milliseconds(0));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->index, 0u);
  EXPECT_EQ(second->index, 1u);
  EXPECT_EQ(contents(*first, s), expected_block(s, 0, {0, 1, 2, 3}));
  EXPECT_EQ(contents(*second, s), expected_block(s, 1, {4, 5, 6, 7}));
  EXPECT_FALSE(ring.take(std::chrono::milliseconds(0)).has_value());
  // One buffer comes back, cleared, and block 2 fills it.
  ring.give_back(*first);
  place_all(ring, s, range(9, 12));
  ring.finish();
  const auto third = ring.take(std::chrono::milliseconds(0));
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->index, 2u);
  EXPECT_EQ(contents(*third, s), expected_block(s, 2, {9, 10, 11}));
  CaptureCounts want = counts(11, 0, 0, 0, 0, {0, 0, 1});
  want.overrun = 1;
  expect_counts(ring.counts(), want);
  EXPECT_TRUE(ring.complete());
}

TEST(CaptureRingOverrun, HandsOverABlockThatNeverHadABufferAsEmpty) {
  const Stream s;
  CaptureRing ring(s.size(), s.layout(), 1);
  place_all(ring, s, join({range(0, 8), range(8, 12)}));
  ring.finish();
  const auto first = ring.take(std::chrono::milliseconds(0));
  const auto second = ring.take(std::chrono::milliseconds(0));
  const auto third = ring.take(std::chrono::milliseconds(0));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(third->index, 2u);
  EXPECT_EQ(third->data, nullptr);
  ring.give_back(*third);  // nothing to return, and no harm done
  CaptureCounts want = counts(8, 0, 0, 0, 0, {0, 0, 4});
  want.overrun = 4;
  expect_counts(ring.counts(), want);
}

// A session captures stream after stream with the same buffers; each
// outcome is that stream's alone, zeros where its packets never came, even
// for a block that found no buffer.
TEST(CaptureSessionReuse, EachRunReportsOnlyItsOwnStream) {
  const Stream s;
  CaptureSession session(s.size(), s.layout(), 3);  // never short of a buffer
  const auto deliver = [&s](std::vector<int64_t> arrivals) {
    return [&s, arrivals](CaptureSink &sink) {
      for (int64_t a : arrivals) {
        const std::vector<uint8_t> p = s.packet(a);
        sink.deliver(p.data(), p.size());
      }
      return true;
    };
  };
  const auto &first = session.run(nullptr, false, deliver(range(0, 12)));
  EXPECT_EQ(first.tfs, s.voltages());
  expect_counts(first.counts, counts(12, 0, 0, 0, 0, {0, 0, 0}));

  // Only packets 1 and 5 arrive: block 2 is handed over without a buffer,
  // and its voltages must come out as zeros, not the first run's.
  const auto &second = session.run(nullptr, false, deliver({1, 5}));
  EXPECT_EQ(second.blocks, 3u);
  std::vector<int8_t> want;
  for (uint64_t b = 0; b < 3; ++b) {
    const std::vector<int8_t> block = expected_block(s, b, {1, 5});
    want.insert(want.end(), block.begin(), block.end());
  }
  EXPECT_EQ(second.tfs, want);
  expect_counts(second.counts, counts(2, 0, 0, 0, 0, {3, 3, 4}));
}

TEST(CaptureRingTake, WaitsNoLongerThanAsked) {
  const Stream s;
  CaptureRing ring(s.size(), s.layout(), 2);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ring.take(std::chrono::milliseconds(20)).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
