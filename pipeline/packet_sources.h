// The three sources of the run's packets: the synthetic sky sent over
// loopback, a live stream on a UDP address, and a packet recording.
#ifndef RAVIX_PIPELINE_PACKET_SOURCES_H
#define RAVIX_PIPELINE_PACKET_SOURCES_H

#include <csignal>
#include <string>

#include "packet_recording.h"
#include "udp_transport.h"

namespace pipeline {

// Set by SIGINT or SIGTERM once install_stop_signals() ran.
extern volatile std::sig_atomic_t stop_requested;
void install_stop_signals();

// Captures `size`'s stream on `endpoint` ("[ADDR:]PORT") until its blocks
// are finished, the stream has been quiet for a while after it began, or
// a stop signal arrives. Prints the address it listens on to standard
// error before it waits.
Capture capture_live(const ObservationSize &size, const std::string &endpoint, PacketRecorder *recorder,
                     bool show_progress);

// Replays a packet recording through the same capture.
Capture replay_recording(RecordingReader &reader, PacketRecorder *recorder, bool show_progress);

// A DADA, GUPPI or VDIF voltage file read through the formats library.
struct VoltageFile {
  ObservationSize size;      // its signals as antennas, its channels, its blocks
  std::vector<int8_t> tfs;   // the frames of those blocks
  std::string description;   // "DADA file NAME (source S, centre F MHz)"
  ObservationMetadata meta;  // from its header; what it leaves unknown, the synthetic defaults'
};

// Reads whole blocks of `requested.ndat` frames (of the largest multiple of
// 2048 frames that the file holds, when it is shorter), all that the file
// holds, or at most `max_blocks` when that is not 0. Throws with the reason.
VoltageFile read_voltage_file(const std::string &path, const ObservationSize &requested, uint32_t max_blocks);

// The voltages of a file packed into the stream's packets and captured
// through the same capture as the other sources.
Capture capture_voltage_file(const VoltageFile &file, PacketRecorder *recorder, bool show_progress);

}  // namespace pipeline

#endif
