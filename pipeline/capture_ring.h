// A ring of blocks that captured packets are placed into by sequence number.
// The capture thread places packets and hands finished blocks over; the
// chain takes them on its own thread and gives their buffers back. The
// capture side never waits for the chain: a packet whose block has no free
// buffer is dropped and counted, so the socket is always drained.
#ifndef RAVIX_PIPELINE_CAPTURE_RING_H
#define RAVIX_PIPELINE_CAPTURE_RING_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "observation.h"
#include "udp_packets.h"

namespace pipeline {

// Exact counts of what the capture saw. Every packet of the stream is
// either received or lost; the other counts describe packets beside them.
struct CaptureCounts {
  uint64_t received = 0;    // distinct packets of the stream placed in their block
  uint64_t lost = 0;        // packets of the stream missing from their block when it was handed over
  uint64_t duplicates = 0;  // a packet seen before, ignored
  uint64_t reordered = 0;   // a distinct packet arriving after one with a later sequence number
  uint64_t foreign = 0;     // packets of another stream (header, size or sequence number), ignored
  uint64_t late = 0;        // arrived after its block was handed over (also counted as lost)
  uint64_t overrun = 0;     // dropped because the chain still held the block's buffer (also lost)
  uint64_t kernel_drops = 0;  // datagrams the kernel dropped before they reached the socket
  std::vector<uint64_t> lost_per_block;
};

class CaptureRing {
 public:
  // A finished block lent to the chain, in packet order (see PacketLayout).
  // `data` is null when no packet of the block found a buffer.
  struct Block {
    uint64_t index;
    const int8_t *data;
    uint32_t buffer;
  };

  // Up to `open_blocks` consecutive blocks fill at once (a packet of a later
  // block hands the oldest over with what it has), from 2 x `open_blocks`
  // buffers, so that the chain can fall as many blocks behind while the
  // capture goes on.
  // The buffers are allocated and their pages touched here, on the
  // constructing thread, so that the capture thread never faults them in.
  CaptureRing(const ObservationSize &size, const PacketLayout &layout, uint32_t open_blocks);

  // Starts the stream over with the same buffers: nothing seen, nothing
  // counted, every buffer free. No block may still be lent to the chain.
  void restart();

  // Capture side. Places one packet as received.
  void place(const uint8_t *packet, size_t length);
  // The end of the stream: every block not yet handed over is handed over
  // with what it has.
  void finish();
  // True once every block of the stream has been handed over.
  bool complete() const { return next_hand_over_ >= nblock_; }
  // The socket's own drop counter, which counts from the socket's creation.
  void set_kernel_drops(uint64_t n) { counts_.kernel_drops = n; }

  // Chain side. Waits up to `wait` for the next block in order; nothing
  // when none came in time.
  std::optional<Block> take(std::chrono::milliseconds wait);
  // Returns a taken block's buffer to the capture.
  void give_back(const Block &block);
  // True when every block was handed over and taken.
  bool drained() const;

  // The counts; read them once the capture side has stopped.
  const CaptureCounts &counts() const { return counts_; }

 private:
  static constexpr uint32_t kNoBuffer = UINT32_MAX;
  struct OpenBlock {
    uint32_t buffer = kNoBuffer;
    uint64_t placed = 0;  // distinct packets placed in it
  };

  void hand_over_through(uint64_t last_block);  // blocks up to and including last_block
  void hand_over_next();
  void zero_missing(uint64_t block, int8_t *data) const;
  // A free buffer for a block, or kNoBuffer when the chain holds them all.
  uint32_t claim_buffer();

  PacketLayout layout_;
  PacketCodec codec_;
  uint64_t nblock_;
  uint32_t open_blocks_;
  // Never cleared as a whole: a block handed over with packets missing has
  // just their places zeroed.
  std::vector<std::unique_ptr<int8_t[]>> buffers_;
  std::vector<OpenBlock> open_;  // block b of the window at b % open_blocks_
  std::vector<bool> seen_;       // every packet of the stream
  uint64_t next_hand_over_ = 0;  // the oldest block not yet handed over
  uint64_t highest_seq_ = 0;
  bool any_placed_ = false;
  CaptureCounts counts_;  // written by the capture side only

  mutable std::mutex mutex_;  // guards the free buffers and the queue
  std::condition_variable ready_cv_;
  std::vector<uint32_t> free_;
  std::deque<Block> ready_;
  uint64_t taken_ = 0;
};

}  // namespace pipeline

#endif
