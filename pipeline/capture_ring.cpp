/*
 * Sorts packets into a sliding window of open blocks and queues the blocks in index order. A
 * buffer travels from the free list to an open block, to the queue, to the taker and back through
 * give_back. The window, the seen flags and the counts have no lock, so place and finish belong on
 * one thread; the mutex covers only the free list, the queue and the taken count.
 */
#include "capture_ring.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ravix_udp.h"

namespace pipeline {

CaptureRing::CaptureRing(const ObservationSize &size, const PacketLayout &layout, uint32_t open_blocks)
    : layout_(layout),
      codec_(size, layout),
      nblock_(size.nblock),
      open_blocks_(open_blocks),
      open_(open_blocks),
      seen_(layout.packets, false) {
  // The window is indexed modulo open_blocks, which zero would make undefined.
  if (open_blocks == 0) throw std::invalid_argument("a capture ring needs at least one open block");
  // make_unique value-initialises: the zeroing touches every page now.
  for (size_t b = 0; b < 2 * size_t{open_blocks}; ++b) buffers_.push_back(std::make_unique<int8_t[]>(size.block_bytes()));
  restart();
}

void CaptureRing::restart() {
  std::fill(open_.begin(), open_.end(), OpenBlock{});
  std::fill(seen_.begin(), seen_.end(), false);
  next_hand_over_ = 0;
  highest_seq_ = 0;
  any_placed_ = false;
  counts_ = CaptureCounts{};
  counts_.lost_per_block.assign(nblock_, 0);
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.clear();
  // Pushed in descending order, so that buffer 0 is at the back and is claimed first.
  for (uint32_t b = static_cast<uint32_t>(buffers_.size()); b-- > 0;) free_.push_back(b);
  ready_.clear();
  taken_ = 0;
}

void CaptureRing::place(const uint8_t *packet, size_t length) {
  const std::optional<uint64_t> seq = codec_.sequence_number(packet, length);
  if (!seq) {
    ++counts_.foreign;
    return;
  }
  // The flag is set only once a payload is copied, so a repeat of a packet dropped for want of a
  // buffer is not a duplicate.
  if (seen_[*seq]) {
    ++counts_.duplicates;
    return;
  }
  const uint64_t block = *seq / layout_.packets_per_block;
  if (block < next_hand_over_) {
    ++counts_.late;
    return;
  }
  // Slides the window until this block is its newest. With 4 open blocks and block 2 the oldest, a
  // packet of block 7 hands over blocks 2 and 3, leaving 4 to 7.
  if (block >= next_hand_over_ + open_blocks_) hand_over_through(block - open_blocks_);
  OpenBlock &open = open_[block % open_blocks_];
  // A buffer is claimed at the block's first packet; if none is free, each later packet of the
  // block tries again.
  if (open.buffer == kNoBuffer) open.buffer = claim_buffer();
  if (open.buffer == kNoBuffer) {
    ++counts_.overrun;
    return;
  }
  std::memcpy(buffers_[open.buffer].get() + codec_.block_offset(*seq), packet + RAVIX_HEADER_BYTES,
              codec_.payload_bytes(*seq));
  seen_[*seq] = true;
  ++open.placed;
  ++counts_.received;
  // For arrivals 5, 7, 6 the last counts as reordered and the highest stays 7.
  if (any_placed_ && *seq < highest_seq_) ++counts_.reordered;
  else highest_seq_ = *seq;
  any_placed_ = true;
  // Blocks go to the chain in order, each as soon as it is whole.
  while (next_hand_over_ < nblock_ && open_[next_hand_over_ % open_blocks_].placed == layout_.packets_per_block)
    hand_over_next();
}

void CaptureRing::finish() {
  if (nblock_ != 0) hand_over_through(nblock_ - 1);
}

void CaptureRing::hand_over_through(uint64_t last_block) {
  while (next_hand_over_ <= last_block && next_hand_over_ < nblock_) hand_over_next();
}

void CaptureRing::hand_over_next() {
  const uint64_t index = next_hand_over_++;
  OpenBlock &open = open_[index % open_blocks_];
  const uint64_t missing = layout_.packets_per_block - open.placed;
  counts_.lost += missing;
  counts_.lost_per_block[index] = missing;
  int8_t *data = open.buffer == kNoBuffer ? nullptr : buffers_[open.buffer].get();
  // The buffer still holds voltages of an earlier block, so the gaps must be zeroed before the
  // block is queued.
  if (data != nullptr && missing != 0) zero_missing(index, data);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(Block{index, data, open.buffer});
  }
  // Notified after the lock is released, so the woken taker need not wait for it.
  ready_cv_.notify_one();
  // Frees the slot for block index + open_blocks_; the buffer now belongs to the queued block.
  open = OpenBlock{};
}

void CaptureRing::zero_missing(uint64_t block, int8_t *data) const {
  const uint64_t first = block * layout_.packets_per_block;
  for (uint64_t p = 0; p < layout_.packets_per_block; ++p)
    if (!seen_[first + p]) std::memset(data + codec_.block_offset(first + p), 0, codec_.payload_bytes(first + p));
}

uint32_t CaptureRing::claim_buffer() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return kNoBuffer;
  const uint32_t b = free_.back();
  free_.pop_back();
  return b;
}

std::optional<CaptureRing::Block> CaptureRing::take(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate returns at once if a block is already queued and ignores spurious wakeups; a
  // wait of zero merely polls.
  if (!ready_cv_.wait_for(lock, wait, [this] { return !ready_.empty(); })) return std::nullopt;
  const Block b = ready_.front();
  ready_.pop_front();
  // Blocks without data count too, otherwise drained would never become true after an overrun.
  ++taken_;
  return b;
}

void CaptureRing::give_back(const Block &block) {
  // Such a block carries kNoBuffer, which must not enter the free list as an index.
  if (block.data == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(block.buffer);
}

bool CaptureRing::drained() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return taken_ >= nblock_;
}

}  // namespace pipeline
