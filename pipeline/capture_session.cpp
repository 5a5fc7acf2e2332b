#include "capture_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "progress.h"

namespace pipeline {

CaptureOutcome capture_blocks(const ObservationSize &size, const PacketLayout &layout, PacketRecorder *recorder,
                              bool show_progress, const PacketSource &source, uint32_t open_blocks) {
  CaptureRing ring(size, layout, open_blocks);
  CaptureOutcome out;
  // Allocated (and its pages touched) before the stream starts, so that the
  // chain's thread is ready for the first block.
  out.tfs.assign(size.block_bytes() * size.nblock, 0);
  std::atomic<bool> done{false};
  bool ended = true;
  std::exception_ptr error;
  std::thread capture([&] {
    try {
      CaptureSink sink(ring, recorder);
      ended = source(sink);
      if (ended) ring.finish();
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true);
  });

  Progress progress("capture", size.nblock, show_progress);
  const auto collect = [&](const CaptureRing::Block &b) {
    if (b.data != nullptr)
      std::copy(b.data, b.data + size.block_bytes(), out.tfs.begin() + static_cast<ptrdiff_t>(b.index * size.block_bytes()));
    ring.give_back(b);
    ++out.blocks;
    progress.update(out.blocks);
  };
  while (!ring.drained()) {
    if (const auto b = ring.take(std::chrono::milliseconds(100))) {
      collect(*b);
    } else if (done.load()) {
      // The capture stopped: whatever it handed over last is queued.
      while (const auto rest = ring.take(std::chrono::milliseconds(0))) collect(*rest);
      break;
    }
  }
  capture.join();
  if (error) std::rethrow_exception(error);
  out.counts = ring.counts();
  out.cut_short = !ended;
  out.tfs.resize(size.block_bytes() * out.blocks);
  out.counts.lost_per_block.resize(out.blocks);
  return out;
}

}  // namespace pipeline
