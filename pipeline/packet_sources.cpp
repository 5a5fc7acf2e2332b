/*
 * Feeds one capture path from several origins: a UDP socket, a packet recording, or voltages read
 * from a file and packed in memory. Each capture function derives the packet layout from the
 * observation size, wraps its origin as a source callback for capture_blocks, turns the outcome
 * into a Capture and then labels where the packets came from. A voltage file takes two steps:
 * read_voltage_file settles the size and loads the samples, then capture_voltage_file packs them,
 * so later stages must use the size in the VoltageFile and not the requested one.
 */
#include "packet_sources.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "ravix_formats.h"
#include "ravix_udp.h"

#include "socket_capture.h"

namespace pipeline {

// Written by the signal handler while ordinary code polls it, which is what volatile sig_atomic_t
// is for; the handler does nothing else.
volatile std::sig_atomic_t stop_requested = 0;

namespace {

// A live stream that began and then stayed quiet this long has ended.
constexpr auto kLiveStreamEnded = std::chrono::seconds(2);

extern "C" void request_stop(int) { stop_requested = 1; }

// The metadata a voltage file's header gives; a value it leaves unknown
// (0 or empty) keeps the synthetic default.
ObservationMetadata header_metadata(const ravix_recording_info_t &info, const std::string &name, uint32_t nchan) {
  ObservationMetadata m = synthetic_metadata(nchan);
  if (info.chan_bw_mhz != 0.0) m.channel_bw_mhz = info.chan_bw_mhz;
  // The header gives the band's centre, so channel 0 lies half of nchan - 1 widths below it: 4
  // channels of 1 MHz centred on 100 MHz start at 98.5 MHz. The width has to be settled first, and
  // a negative one puts channel 0 above the centre.
  if (info.freq_mhz > 0.0) m.channel0_mhz = info.freq_mhz - 0.5 * (nchan - 1) * m.channel_bw_mhz;
  if (info.tsamp_s > 0.0) m.tsamp_s = info.tsamp_s;
  if (info.mjd_start > 0.0) m.start_mjd = info.mjd_start;
  if (info.source[0] != '\0') m.source_name = info.source;
  m.origin = "the header of " + name + " (the synthetic defaults where it says nothing)";
  return m;
}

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
  // A stream that has not begun is waited for without limit; only a pause after its start counts
  // as the end.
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

VoltageFile read_voltage_file(const std::string &path, const ObservationSize &requested, uint32_t max_blocks) {
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  // The deleter closes the recording on every return and throw below; unique_ptr does not call it
  // when the open gave null.
  const std::unique_ptr<ravix_recording_t, void (*)(ravix_recording_t *)> rec(
      ravix_recording_open(path.c_str(), nullptr, error), ravix_recording_close);
  if (!rec) throw std::runtime_error(error);
  const ravix_recording_info_t &info = *ravix_recording_info(rec.get());
  constexpr uint64_t kBlockUnit = 2048;  // blocks are a multiple of this many samples
  VoltageFile f;
  f.size = requested;
  f.size.nant = info.nsig;
  f.size.nchan = info.nchan;
  // A file shorter than the requested block shrinks the block to whole units: 5000 samples give
  // 4096, and 2000 give 0, which the next test rejects before anything divides by it.
  if (info.nsamp < f.size.ndat) f.size.ndat = static_cast<uint32_t>(info.nsamp / kBlockUnit * kBlockUnit);
  if (f.size.ndat == 0)
    throw std::runtime_error(path + " holds " + std::to_string(info.nsamp) + " samples, fewer than one block of " +
                             std::to_string(kBlockUnit));
  // A trailing part block is dropped: 10000 samples in blocks of 4096 give 2 blocks and leave 1808
  // unread.
  uint64_t blocks = info.nsamp / f.size.ndat;
  if (max_blocks != 0 && blocks > max_blocks) blocks = max_blocks;
  f.size.nblock = static_cast<uint32_t>(blocks);
  // The antenna and channel counts came from the file, so the size is checked before it sets the
  // length of the buffer.
  const std::string problem = check_size(f.size);
  if (!problem.empty()) throw std::runtime_error(path + ": " + problem);
  f.tfs.assign(f.size.block_bytes() * f.size.nblock, 0);
  const uint64_t frames = f.size.samples_per_signal();
  const int64_t got = ravix_recording_read(rec.get(), f.tfs.data(), frames, error);
  // A short read is as fatal as a failed one, since the rest of the buffer would keep its zero
  // fill and pass for signal.
  if (got < 0) throw std::runtime_error(error);
  if (static_cast<uint64_t>(got) != frames)
    throw std::runtime_error(path + ": read " + std::to_string(got) + " of " + std::to_string(frames) + " samples");
  static const char *const kKinds[] = {"headerless", "DADA", "GUPPI", "VDIF"};
  std::ostringstream d;
  d << (info.kind >= 0 && info.kind <= 3 ? kKinds[info.kind] : "voltage") << " file "
    << std::filesystem::path(path).filename().string() << " (source " << (info.source[0] ? info.source : "unnamed")
    << ", centre " << info.freq_mhz << " MHz, " << info.nbit << "-bit" << (info.real_input ? ", real-sampled" : "")
    << ")";
  f.description = d.str();
  f.meta = header_metadata(info, std::filesystem::path(path).filename().string(), f.size.nchan);
  return f;
}

Capture capture_voltage_file(const VoltageFile &file, PacketRecorder *recorder, bool show_progress) {
  const PacketLayout layout = packet_layout(file.size);
  const PacketCodec codec(file.size, layout);
  // The loop is bounded by the layout's packet count and does not ask the sink whether it is
  // complete. One buffer serves every packet: pack fills it and returns its length before deliver
  // runs, whichever argument is evaluated first.
  const PacketSource source = [&](CaptureSink &sink) {
    std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
    for (uint64_t seq = 0; seq < layout.packets; ++seq) sink.deliver(packet.data(), codec.pack(seq, file.tfs, packet.data()));
    return true;
  };
  Capture c = capture_result(capture_blocks(file.size, layout, recorder, show_progress, source), layout);
  c.stats.path = "packed from the " + file.description;
  return c;
}

}  // namespace pipeline
