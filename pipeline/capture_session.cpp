#include "capture_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "progress.h"

namespace pipeline {

CaptureSession::CaptureSession(const ObservationSize &size, const PacketLayout &layout, uint32_t open_blocks)
    : size_(size), codec_(size, layout), ring_(size, layout, open_blocks) {
  // Zeroed here, so that its pages are in before the first stream starts.
  out_.tfs.assign(size.block_bytes() * size.nblock, 0);
}

const CaptureOutcome &CaptureSession::run(PacketRecorder *recorder, bool show_progress, const PacketSource &source) {
  ring_.restart();
  const uint64_t block_bytes = size_.block_bytes();
  // A run cut short left the vector shorter; its capacity (and pages) stay.
  out_.tfs.resize(block_bytes * size_.nblock);
  out_.blocks = 0;
  out_.cut_short = false;
  std::atomic<bool> done{false};
  bool ended = true;
  std::exception_ptr error;
  std::thread capture([&] {
    try {
      CaptureSink sink(ring_, recorder);
      ended = source(sink);
      if (ended) ring_.finish();
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true);
  });

  Progress progress("capture", size_.nblock, show_progress);
  const auto collect = [&](const CaptureRing::Block &b) {
    int8_t *to = out_.tfs.data() + b.index * block_bytes;
    // A block that never had a buffer holds no packet; the last run's
    // voltages must not show through.
    if (b.data != nullptr) codec_.block_to_tfs(b.data, to);
    else std::fill(to, to + block_bytes, int8_t{0});
    ring_.give_back(b);
    ++out_.blocks;
    progress.update(out_.blocks);
  };
  while (!ring_.drained()) {
    if (const auto b = ring_.take(std::chrono::milliseconds(100))) {
      collect(*b);
    } else if (done.load()) {
      // The capture stopped: whatever it handed over last is queued.
      while (const auto rest = ring_.take(std::chrono::milliseconds(0))) collect(*rest);
      break;
    }
  }
  capture.join();
  if (error) std::rethrow_exception(error);
  out_.counts = ring_.counts();
  out_.cut_short = !ended;
  out_.tfs.resize(block_bytes * out_.blocks);
  out_.counts.lost_per_block.resize(out_.blocks);
  return out_;
}

CaptureOutcome capture_blocks(const ObservationSize &size, const PacketLayout &layout, PacketRecorder *recorder,
                              bool show_progress, const PacketSource &source, uint32_t open_blocks) {
  CaptureSession session(size, layout, open_blocks);
  session.run(recorder, show_progress, source);
  return session.release();
}

}  // namespace pipeline
