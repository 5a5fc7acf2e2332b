// ravix_pipeline: one observation through every subsystem, checked against
// what was injected, with a Markdown report beside the plots. Under mpirun
// the ranks share the observation's channels (see team.h).
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "atomic_text_file.h"
#include "beam_files.h"
#include "channel_assembly.h"
#include "diagnostic_plots.h"
#include "monitor_files.h"
#include "options.h"
#include "output_directory.h"
#include "packet_recording.h"
#include "packet_sources.h"
#include "product_tables.h"
#include "report.h"
#include "socket_capture.h"
#include "stage_timer.h"
#include "synthesis.h"
#include "team.h"

namespace {

using namespace pipeline;

// Exit statuses: 0 when every check passed, 2 when the run completed but a
// check failed or a program it runs failed, 1 when the run could not complete.
constexpr int kChecksFailed = 2;
constexpr int kRunFailed = 1;

// Real data holds no injected sky: only the checks of the packets and of
// the product tools apply to it.
std::vector<Check> applicable(std::vector<Check> checks, const RunResults &r) {
  if (r.real_input.empty()) return checks;
  std::erase_if(checks, [](const Check &c) { return c.name != "packets" && c.name != "product tools"; });
  return checks;
}

// What a run of `size` is about: its metadata (the input header's, or the
// synthetic defaults, with the options' values over them), the instrument
// that forms the beams (the layout file's, else the synthetic array), and
// the synthetic sky of the seed with the pulsar the options set, which the
// synthesis injects and the checks compare against.
struct Scene {
  ObservationMetadata meta;
  Instrument instrument;
  SkyModel sky;
};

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

// The part of an observation that one rank processes: its channels.
ObservationSize size_of_part(ObservationSize size, Group channels) {
  size.nchan = channels.count;
  return size;
}

// The metadata of a rank's channels, numbered from its first.
ObservationMetadata metadata_of_part(ObservationMetadata meta, Group channels) {
  meta.channel0_mhz = meta.channel_centre_mhz(channels.first);
  return meta;
}

// The TFS voltages of `channels` of TFS voltages of `size`.
std::vector<int8_t> select_channels(const ObservationSize &size, const std::vector<int8_t> &tfs, Group channels) {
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
  if (port + team.rank() > 65535)
    throw std::runtime_error("rank " + std::to_string(team.rank()) + " would listen on port " +
                             std::to_string(port + team.rank()) + ", beyond 65535");
  address.sin_port = htons(static_cast<uint16_t>(port + team.rank()));
  return endpoint_text(address);
}

// The run's voltages of this rank's channels from the source the options
// name, recorded on the way when asked. `size` becomes the observation's
// (all channels): the recording's or the file's, or the finished blocks'
// when a signal cut a live capture short.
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
  if (recorder) {
    recorder->commit();
    capture.stats.recorded = recorder->packets();
  }
  if (whole_input && team.size() > 1) capture.tfs = select_channels(size, capture.tfs, own);
  return capture;
}

// The blocks that every rank finished: all of them, unless a signal cut a
// capture short.
void keep_blocks_all_finished(Team &team, ObservationSize &size, Capture &capture) {
  const std::vector<uint32_t> finished = gather_values(team, std::vector<uint32_t>{capture.blocks}, true);
  const bool cut_short = gather_values(team, std::vector<uint8_t>{capture.stats.cut_short}, true) !=
                         std::vector<uint8_t>(team.size(), 0);
  if (!cut_short) return;
  const uint32_t blocks = *std::min_element(finished.begin(), finished.end());
  if (blocks == 0) throw std::runtime_error("stopped by a signal before any block was finished");
  size.nblock = blocks;
  capture.tfs.resize(size.block_bytes() / size.nchan * team.own_part(size.nchan).count * blocks);
  capture.stats.lost_per_block.resize(blocks);
  capture.stats.cut_short = true;
}

// The files the other ranks wrote and the problems they met, added to rank
// 0's record in rank order (rank 0's own come first).
void gather_records(Team &team, RunRecord &record) {
  std::vector<char> mine;
  if (!team.leads()) {
    for (const std::string &f : record.files) mine.insert(mine.end(), f.c_str(), f.c_str() + f.size() + 1);
    mine.push_back('\n');  // files, then problems
    for (const std::string &p : record.problems) mine.insert(mine.end(), p.c_str(), p.c_str() + p.size() + 1);
    mine.push_back('\n');
  }
  const std::vector<char> all = gather_values(team, mine, false);
  bool problems = false;
  for (auto at = all.begin(); at != all.end();) {
    if (*at == '\n') {
      problems = !problems;
      ++at;
      continue;
    }
    const auto end = std::find(at, all.end(), '\0');
    (problems ? record.problems : record.files).emplace_back(at, end);
    at = end + 1;
  }
}

int run(const Options &o, Team &team) {
  std::optional<OutputDirectory> locked_for_the_run;
  if (team.leads()) locked_for_the_run.emplace(o.output_dir, o.replace_foreign);
  team.meet("the output directory");
  RunRecord record;
  record.output_dir = team.size() == 1 ? o.output_dir : staging_directory(o.output_dir, team.rank());
  const bool progress = o.progress && team.leads();  // one display, not one per rank
  ObservationSize size = o.size;
  std::string real_input;
  std::optional<ObservationMetadata> header;
  Capture capture = acquire(o, team, size, record, real_input, header, progress);
  team.meet("the end of the capture");
  keep_blocks_all_finished(team, size, capture);
  const TransportStats transport = gather_transport(team, capture.stats);
  // The sky of the seed for the sizes processed (for a run cut short, the
  // truth of the blocks it finished may differ from the full stream's).
  const Scene scene = scene_for(o, size, header);
  const SkyModel &sky = scene.sky;
  const ObservationMetadata &meta = scene.meta;
  const uint64_t samples = size.total_samples();
  const Group own = team.own_part(size.nchan);
  const ObservationSize part = size_of_part(size, own);

  const CalibrationResult cal = timed(record, "calibration chain", samples, [&] {
    const CalibrationResult mine = measure_calibration(part, capture.tfs, progress);
    team.meet("the end of the calibration");
    return assemble_calibration(team, size, mine);
  });
  const BeamformerInputs inputs{cal.antenna_delays, rephase_scales(size, cal)};
  const Group own_beams = team.own_part(Processing::kBeams);
  std::vector<float> fan, fan_fold;  // every channel of this rank's fan beams
  BeamformerResult beams = timed(record, "beamformer chain", samples, [&] {
    const BeamformerResult mine = run_beamformer(part, scene.instrument, inputs, capture.tfs, progress, own.first);
    team.meet("the end of the beamformer");
    const uint64_t nsamp = size.samples_per_signal();
    fan = corner_turn_fan_beams(team, mine.fan_spectra, nsamp / Processing::kFanIntegration, size.nchan);
    fan_fold = corner_turn_fan_beams(team, mine.fan_fold_spectra, nsamp / kFanFoldSamples, size.nchan);
    return assemble_beams(team, size, mine);
  });
  beams.beam_power = gather_values(team, fan_beam_power(fan, own_beams.count), false);
  PulsarProfiles pulsar;
  if (team.leads()) pulsar = fold_tied_beams(size, meta, sky.pulsar, beams);
  pulsar.fans = gather_profiles(team, fold_fan_beams(size, meta, sky.pulsar, fan_fold));
  timed(record, "fan-beam filterbank files", 0, [&] { write_fan_beam_files(size, meta, fan, own_beams.first, record); });
  gather_records(team, record);
  const std::vector<int8_t> antenna0 = gather_columns(team, antenna_voltages(part, capture.tfs, 0),
                                                      size.samples_per_signal(), size.nchan, 2, false);
  ProductCheck products;
  if (team.leads()) {
    products =
        timed(record, "product files and tools", 0, [&] { return run_product_tools(size, cal, record, o.tools_dir); });
    timed(record, "calibration tables", 0, [&] { write_product_tables(size, meta, cal, record); });
    timed(record, "diagnostic plots", 0, [&] {
      const uint32_t channel = sky.bursts.empty() ? 0 : sky.bursts.front().chan;
      draw_diagnostic_plots(size, {antenna0, cal, beams, channel}, record);
    });
    timed(record, "pulse profile plot", 0, [&] { draw_pulse_profiles(pulsar, record); });
    timed(record, "monitor files and graftel", 0,
          [&] { write_monitor_plots(size, cal, beams, record, o.tools_dir); });
    timed(record, "tied-beam and waterfall files", 0, [&] {
      const std::vector<float> received = antenna_waterfall(size, antenna0);
      const std::vector<float> excised = excised_waterfall(size, received, cal);
      write_tied_beam_files(size, meta, beams, {received, excised}, record);
    });
  }
  // Every rank's files take their final names only once every rank has
  // written all of its own.
  team.meet("the end of writing");
  if (team.size() > 1) {
    record.move_to(o.output_dir);
    // Should a rank fail now, no incomplete set of outputs stays under
    // their final names.
    team.on_failure([moved = record.own_paths()] {
      for (const std::string &path : moved) std::remove(path.c_str());
    });
  }
  // The report, which lists every rank's files, only once they are all in
  // place.
  team.meet("the files' final names");
  if (!team.leads()) return 0;

  const RunResults results{size, sky, meta, scene.instrument, transport, cal, beams, products, pulsar, real_input,
                           team.size()};
  const std::vector<Check> checks = applicable(evaluate(results), results);
  const std::string report = render_report(results, checks, record);
  // The run has not succeeded if its report could not be written whole.
  if (const std::string error = write_text_atomically(record.path("report.md"), report); !error.empty())
    throw std::runtime_error(error);
  std::fputs(report.c_str(), stdout);
  std::printf("Report and plots written to %s/\n", o.output_dir.c_str());

  for (const Check &c : checks)
    if (!c.passed) return kChecksFailed;
  return record.problems.empty() ? 0 : kChecksFailed;
}

}  // namespace

int main(int argc, char **argv) {
  int status = 0;
  const auto options = parse_options(argc, argv, status);
  if (!options) return status;
  std::unique_ptr<Team> team;
  try {
    team = join_team(argc, argv, options->rank_timeout_s);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    return kRunFailed;
  }
  try {
    return run(*options, *team);
  } catch (const std::exception &e) {
    return team->fail(e.what());
  }
}
