#include "packet_sources.h"

#include <chrono>
#include <cstdio>

#include "socket_capture.h"

namespace pipeline {

volatile std::sig_atomic_t stop_requested = 0;

namespace {

// A live stream that began and then stayed quiet this long has ended.
constexpr auto kLiveStreamEnded = std::chrono::seconds(2);

extern "C" void request_stop(int) { stop_requested = 1; }

}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

Capture capture_live(const ObservationSize &size, const std::string &endpoint, PacketRecorder *recorder,
                     bool show_progress) {
  const PacketLayout layout = packet_layout(size);
  const ReceiveSocket sock(parse_endpoint(endpoint));
  const std::string where = endpoint_text(sock.address());
  std::fprintf(stderr, "listening on %s\n", where.c_str());
  std::fflush(stderr);
  const IdleRule idle = [](std::chrono::steady_clock::duration quiet, bool began) {
    return began && quiet >= kLiveStreamEnded;
  };
  const volatile std::sig_atomic_t *stop = &stop_requested;
  Capture c = capture_result(capture_blocks(size, layout, recorder, show_progress, socket_source(sock, stop, idle)),
                             layout);
  c.stats.path = "captured on " + where;
  return c;
}

Capture replay_recording(RecordingReader &reader, PacketRecorder *recorder, bool show_progress) {
  const ObservationSize &size = reader.size();
  const PacketLayout layout = packet_layout(size);
  const PacketSource source = [&reader](CaptureSink &sink) {
    std::vector<uint8_t> packet;
    while (!sink.complete() && reader.next(packet)) sink.deliver(packet.data(), packet.size());
    return true;
  };
  Capture c = capture_result(capture_blocks(size, layout, recorder, show_progress, source), layout);
  c.stats.path = "replayed from a packet recording";
  return c;
}

}  // namespace pipeline
