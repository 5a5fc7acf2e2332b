// The observation's voltages sent as UDP packets over the loopback interface
// and captured back into TFS blocks.
#ifndef RAVIX_PIPELINE_UDP_TRANSPORT_H
#define RAVIX_PIPELINE_UDP_TRANSPORT_H

#include <cstdint>
#include <vector>

#include "observation.h"

namespace pipeline {

// How the voltages are cut into packets: each packet carries `nframe`
// consecutive time samples of every channel and antenna, in TFS order,
// behind a layout-v2 header; its sequence number is its index in the
// stream.
struct PacketLayout {
  uint32_t nframe;
  uint32_t payload_bytes;
  uint64_t packets_per_block;
  uint64_t packets;  // in the whole observation
};

// The largest packets that fit the 7696-byte capture buffer (the observation
// sizes that the pipeline accepts keep one time sample well below it).
PacketLayout packet_layout(const ObservationSize &size);

struct TransportStats {
  PacketLayout layout{};
  uint64_t sent = 0;              // packets put on the wire
  uint64_t withheld = 0;          // packets the sender skipped on request
  uint64_t received = 0;          // distinct packets captured
  uint64_t lost = 0;              // packets of the stream never captured
  uint64_t out_of_order = 0;      // captured after a later sequence number
  uint64_t duplicates = 0;        // captured more than once, ignored
  uint64_t malformed = 0;         // wrong size or header, ignored
  std::vector<uint64_t> lost_per_block;
};

struct Capture {
  std::vector<int8_t> tfs;  // lost packets leave zeros, counted in stats
  TransportStats stats;
};

// Sends `tfs` and captures it back. With `withhold_every` n > 0 the sender
// skips every n-th packet, to exercise the loss accounting. Throws when the
// sockets cannot be set up.
Capture transfer(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t withhold_every,
                 bool show_progress);

}  // namespace pipeline

#endif
