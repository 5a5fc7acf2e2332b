/*
 * Obtains a rank's share of the voltages from one of four sources: a packet recording, a voltage
 * file, live packets or a synthetic sky sent over UDP. acquire settles the observation size and
 * header first, since the channel split, the recorder and the scene depend on them. File inputs
 * are captured whole and cut to the rank's channels at the end, while the other two sources handle
 * just those channels from the start. Afterwards keep_blocks_all_finished trims the ranks to a
 * common block count if a signal stopped one of them.
 */
#include "acquisition.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "channel_assembly.h"
#include "packet_recording.h"
#include "packet_sources.h"
#include "socket_capture.h"
#include "stage_timer.h"
#include "synthesis.h"

namespace pipeline {

namespace {

// The metadata of a rank's channels, numbered from its first.
ObservationMetadata metadata_of_part(ObservationMetadata meta, Group channels) {
  meta.channel0_mhz = meta.channel_centre_mhz(channels.first);
  return meta;
}

// The TFS voltages of `channels` of TFS voltages of `size`.
std::vector<int8_t> select_channels(const ObservationSize &size, const std::vector<int8_t> &tfs, Group channels) {
  // Bytes of one channel at one time step; time varies slowest, then channel.
  const uint64_t frame = uint64_t{2} * size.nant;
  std::vector<int8_t> part(tfs.size() / size.nchan * channels.count);
  for (uint64_t t = 0; t < size.samples_per_signal(); ++t)
    std::copy_n(&tfs[(t * size.nchan + channels.first) * frame], channels.count * frame,
                &part[t * channels.count * frame]);
  return part;
}

// Rank r of a team listens on PORT + r (PORT 0: a free port each).
std::string endpoint_of_rank(const std::string &endpoint, const Team &team) {
  sockaddr_in address = parse_endpoint(endpoint);
  const uint32_t port = ntohs(address.sin_port);
  if (port == 0 || team.size() == 1) return endpoint;
  // Checked before the cast to 16 bits, where 65530 + 6 would wrap to port 0.
  if (port + team.rank() > 65535)
    throw std::runtime_error("rank " + std::to_string(team.rank()) + " would listen on port " +
                             std::to_string(port + team.rank()) + ", beyond 65535");
  address.sin_port = htons(static_cast<uint16_t>(port + team.rank()));
  return endpoint_text(address);
}

}  // namespace

// Metadata comes from the header, or synthetic defaults without one, with the command-line values
// applied on top. It is checked before the instrument and sky are built from it. A layout replaces
// just the synthetic instrument; the sky stays synthetic.
Scene scene_for(const Options &o, const ObservationSize &size, const std::optional<ObservationMetadata> &header) {
  Scene s;
  s.meta = o.metadata.applied_to(header.value_or(synthetic_metadata(size.nchan)), size.nchan);
  if (const std::string problem = check_metadata(s.meta, size.nchan); !problem.empty())
    throw std::runtime_error(problem);
  SyntheticObservation synthetic = make_synthetic(size, s.meta);
  synthetic.sky.pulsar = o.pulsar.applied_to(synthetic.sky.pulsar);
  s.instrument = o.layout ? instrument_from_layout(*o.layout, o.layout_path, s.meta, size) : synthetic.instrument;
  s.sky = std::move(synthetic.sky);
  return s;
}

ObservationSize size_of_part(ObservationSize size, Group channels) {
  size.nchan = channels.count;
  return size;
}

// size, real_input and header are results too: a recording or voltage file overwrites size and
// header, and a voltage file also sets real_input.
Capture acquire(const Options &o, Team &team, ObservationSize &size, RunRecord &record, std::string &real_input,
                std::optional<ObservationMetadata> &header, bool progress) {
  std::optional<RecordingReader> replay;
  std::optional<VoltageFile> voltages;
  if (!o.input.empty() && is_packet_recording(o.input)) {
    replay.emplace(o.input);
    size = replay->size();
    header = replay->metadata();
    const std::string problem = check_size(size);
    if (!problem.empty()) throw std::runtime_error(o.input + ": " + problem);
  } else if (!o.input.empty()) {
    voltages = read_voltage_file(o.input, o.size, o.nblock_given ? o.size.nblock : 0);
    size = voltages->size;
    real_input = voltages->description;
    header = voltages->meta;
  }
  // Tested once the input has fixed the channel count, and before the split, so that no rank is
  // left without a channel.
  if (team.size() > size.nchan)
    throw std::runtime_error(std::to_string(team.size()) + " ranks for " + std::to_string(size.nchan) +
                             " channels: each rank needs a channel of its own");
  const Group own = team.own_part(size.nchan);
  const bool whole_input = replay || voltages;  // read whole by every rank, each keeping its channels
  const ObservationSize captured = whole_input ? size : size_of_part(size, own);
  std::unique_ptr<PacketRecorder> recorder;
  if (!o.record.empty()) {
    const std::string path = team.size() == 1 ? o.record : o.record + "." + std::to_string(team.rank());
    const ObservationMetadata meta = scene_for(o, size, header).meta;
    // The recorded metadata must match the recorded channels: a whole input keeps its first
    // channel's frequency, a rank's part starts at its own.
    recorder = std::make_unique<PacketRecorder>(path, captured, whole_input ? meta : metadata_of_part(meta, own));
  }
  const uint64_t samples = size.total_samples();
  Capture capture;
  if (voltages) {
    capture = timed(record, "voltage file", samples,
                    [&] { return capture_voltage_file(*voltages, recorder.get(), progress); });
  } else if (replay) {
    capture = timed(record, "replay", samples, [&] { return replay_recording(*replay, recorder.get(), progress); });
  } else if (!o.listen.empty()) {
    install_stop_signals();
    capture = timed(record, "live capture", samples,
                    [&] { return capture_live(captured, endpoint_of_rank(o.listen, team), recorder.get(), progress); });
  } else {
    const std::vector<int8_t> sent = timed(record, "synthesis", samples, [&] {
      const Scene scene = scene_for(o, size, header);
      return synthesise(size, scene.meta, scene.instrument, scene.sky, own);
    });
    capture = timed(record, "UDP send and capture", samples,
                    [&] { return transfer(captured, sent, o.withhold_every, recorder.get(), progress); });
  }
  // Reached only when the capture returned; an exception skips the commit.
  if (recorder) {
    recorder->commit();
    capture.stats.recorded = recorder->packets();
  }
  // Done last, because the capture and its recorder work on all channels of a whole input.
  if (whole_input && team.size() > 1) capture.tfs = select_channels(size, capture.tfs, own);
  return capture;
}

// Every rank computes the same minimum from the gathered pairs, so all keep equal lengths: with
// 12, 9 and 10 finished blocks and one rank cut short, each keeps 9. Without a cut nothing
// changes.
void keep_blocks_all_finished(Team &team, ObservationSize &size, Capture &capture) {
  // Each rank's finished blocks, and whether a signal cut its capture short.
  const std::vector<uint32_t> all =
      gather_values(team, std::vector<uint32_t>{capture.blocks, capture.stats.cut_short}, true);
  uint32_t blocks = UINT32_MAX;
  bool cut_short = false;
  for (size_t r = 0; r < all.size(); r += 2) {
    blocks = std::min(blocks, all[r]);
    cut_short = cut_short || all[r + 1] != 0;
  }
  if (!cut_short) return;
  if (blocks == 0) throw std::runtime_error("stopped by a signal before any block was finished");
  size.nblock = blocks;
  // Time varies slowest, so shortening the array drops the latest blocks and leaves the kept ones
  // in place. size still counts all channels, hence the scaling to this rank's own.
  capture.tfs.resize(size.block_bytes() / size.nchan * team.own_part(size.nchan).count * blocks);
  capture.stats.lost_per_block.resize(blocks);
  // Set on every rank, including those that finished all their blocks.
  capture.stats.cut_short = true;
}

}  // namespace pipeline
