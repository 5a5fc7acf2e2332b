// One capture: a packet source running on a thread of its own into the
// ring of blocks (and into a recording), while the calling thread collects
// the finished blocks into the observation's TFS voltages.
#ifndef RAVIX_PIPELINE_CAPTURE_SESSION_H
#define RAVIX_PIPELINE_CAPTURE_SESSION_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture_ring.h"
#include "observation.h"
#include "packet_recording.h"

namespace pipeline {

// What a packet source sees of the capture: it hands over packets, as they
// arrived, to the recording and the ring.
class CaptureSink {
 public:
  CaptureSink(CaptureRing &ring, PacketRecorder *recorder) : ring_(ring), recorder_(recorder) {}
  void deliver(const uint8_t *packet, size_t length) {
    if (recorder_ != nullptr) recorder_->append(packet, length);
    ring_.place(packet, length);
  }
  bool complete() const { return ring_.complete(); }
  uint64_t received() const { return ring_.counts().received; }
  void set_kernel_drops(uint64_t n) { ring_.set_kernel_drops(n); }

 private:
  CaptureRing &ring_;
  PacketRecorder *recorder_;
};

// Runs on the capture thread: delivers packets in their order of arrival
// until the ring is complete or the stream ends (true), or until it is told
// to stop early (false: the blocks not finished by then are dropped).
using PacketSource = std::function<bool(CaptureSink &sink)>;

struct CaptureOutcome {
  std::vector<int8_t> tfs;  // the finished blocks; lost packets leave zeros
  CaptureCounts counts;
  uint32_t blocks = 0;      // finished blocks, all of them unless cut short
  bool cut_short = false;
};

// Captures streams of one observation size, one after another, with the
// same buffers: the ring's and the collected voltages are allocated and
// touched once, before the first stream, not while packets arrive.
class CaptureSession {
 public:
  // Blocks are filled `open_blocks` at a time.
  CaptureSession(const ObservationSize &size, const PacketLayout &layout, uint32_t open_blocks = 4);

  // Captures one stream. With a recorder, every packet is appended to it
  // before it is placed. The outcome stays valid until the next run.
  const CaptureOutcome &run(PacketRecorder *recorder, bool show_progress, const PacketSource &source);
  // The last run's outcome, moved out; the session is done with after it.
  CaptureOutcome release() { return std::move(out_); }

 private:
  ObservationSize size_;
  PacketCodec codec_;
  CaptureRing ring_;
  CaptureOutcome out_;
};

// One stream through a session of its own.
CaptureOutcome capture_blocks(const ObservationSize &size, const PacketLayout &layout, PacketRecorder *recorder,
                              bool show_progress, const PacketSource &source, uint32_t open_blocks = 4);

}  // namespace pipeline

#endif
