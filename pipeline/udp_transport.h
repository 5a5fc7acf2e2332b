// The observation's voltages sent as UDP packets over the loopback interface
// and captured back into TFS blocks.
#ifndef RAVIX_PIPELINE_UDP_TRANSPORT_H
#define RAVIX_PIPELINE_UDP_TRANSPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "capture_session.h"
#include "observation.h"
#include "packet_recording.h"
#include "udp_packets.h"

namespace pipeline {

struct TransportStats {
  PacketLayout layout{};
  std::string path = "over 127.0.0.1";  // how the packets came, for the report
  uint32_t streams = 1;           // one per rank, each with its own channels (counts added up)
  uint64_t sent = 0;              // packets put on the wire
  uint64_t withheld = 0;          // packets the sender skipped on request
  uint64_t received = 0;          // distinct packets captured
  uint64_t lost = 0;              // packets of the stream never captured
  uint64_t out_of_order = 0;      // captured after a later sequence number
  uint64_t duplicates = 0;        // captured more than once, ignored
  uint64_t malformed = 0;         // foreign: wrong size or header, ignored
  uint64_t late = 0;              // came after their block went to the chain (among the lost)
  uint64_t overrun = 0;           // found no free block buffer (among the lost)
  uint64_t kernel_drops = 0;      // dropped by the kernel before the capture saw them
  uint64_t recorded = 0;          // packets written to a recording
  bool cut_short = false;         // a signal ended the capture early
  std::vector<uint64_t> lost_per_block;
};

struct Capture {
  std::vector<int8_t> tfs;  // lost packets leave zeros, counted in stats
  TransportStats stats;
  uint32_t blocks = 0;      // finished blocks: fewer than asked for when cut short
};

// The capture's counts as the report shows them.
Capture capture_result(CaptureOutcome outcome, const PacketLayout &layout);

// Sends `tfs` and captures it back. With `withhold_every` n > 0 the sender
// skips every n-th packet, to exercise the loss accounting. With a
// recorder, the captured packets are recorded as they arrive. Throws when
// the sockets cannot be set up.
Capture transfer(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t withhold_every,
                 PacketRecorder *recorder, bool show_progress);

}  // namespace pipeline

#endif
