// ravix_pipeline: one observation through every subsystem, checked against
// what was injected, with a Markdown report beside the plots.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "atomic_text_file.h"
#include "beam_files.h"
#include "diagnostic_plots.h"
#include "monitor_files.h"
#include "options.h"
#include "output_directory.h"
#include "packet_recording.h"
#include "packet_sources.h"
#include "product_tables.h"
#include "report.h"
#include "stage_timer.h"
#include "synthesis.h"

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

// The run's voltages from the source the options name, recorded on the way
// when asked. `size` becomes the recording's, or the finished blocks' when
// a signal cut a live capture short.
Capture acquire(const Options &o, ObservationSize &size, RunRecord &record, std::string &real_input,
                std::optional<ObservationMetadata> &header) {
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
  std::unique_ptr<PacketRecorder> recorder;
  if (!o.record.empty()) recorder = std::make_unique<PacketRecorder>(o.record, size, scene_for(o, size, header).meta);
  const uint64_t samples = size.total_samples();
  Capture capture;
  if (voltages) {
    capture = timed(record, "voltage file", samples,
                    [&] { return capture_voltage_file(*voltages, recorder.get(), o.progress); });
  } else if (replay) {
    capture = timed(record, "replay", samples, [&] { return replay_recording(*replay, recorder.get(), o.progress); });
  } else if (!o.listen.empty()) {
    install_stop_signals();
    capture = timed(record, "live capture", samples,
                    [&] { return capture_live(size, o.listen, recorder.get(), o.progress); });
  } else {
    const std::vector<int8_t> sent = timed(record, "synthesis", samples, [&] {
      const Scene scene = scene_for(o, size, header);
      return synthesise(size, scene.meta, scene.instrument, scene.sky, {0, size.nchan});
    });
    capture = timed(record, "UDP send and capture", samples,
                    [&] { return transfer(size, sent, o.withhold_every, recorder.get(), o.progress); });
  }
  if (recorder) {
    recorder->commit();
    capture.stats.recorded = recorder->packets();
  }
  if (capture.stats.cut_short) {
    if (capture.blocks == 0) throw std::runtime_error("stopped by a signal before any block was finished");
    size.nblock = capture.blocks;
  }
  return capture;
}

int run(const Options &o) {
  const OutputDirectory locked_for_the_run(o.output_dir, o.replace_foreign);
  RunRecord record;
  record.output_dir = o.output_dir;
  ObservationSize observed = o.size;
  // The sky of the seed for the sizes processed (for a run cut short, the
  // truth of the blocks it finished may differ from the full stream's).
  std::string real_input;
  std::optional<ObservationMetadata> header;
  const Capture capture = acquire(o, observed, record, real_input, header);
  const Scene scene = scene_for(o, observed, header);
  const SkyModel &sky = scene.sky;
  const ObservationMetadata &meta = scene.meta;
  const ObservationSize &size = observed;
  const uint64_t samples = size.total_samples();
  const CalibrationResult cal =
      timed(record, "calibration chain", samples, [&] { return run_calibration(size, capture.tfs, o.progress); });
  const BeamformerInputs inputs{cal.antenna_delays, rephase_scales(size, cal)};
  const BeamformerResult beams = timed(record, "beamformer chain", samples,
                                       [&] { return run_beamformer(size, scene.instrument, inputs, capture.tfs, o.progress); });
  const PulsarProfiles pulsar = fold_tied_beams(size, meta, sky.pulsar, beams);
  const ProductCheck products =
      timed(record, "product files and tools", 0, [&] { return run_product_tools(size, cal, record, o.tools_dir); });
  timed(record, "calibration tables", 0, [&] { write_product_tables(size, meta, cal, record); });
  timed(record, "diagnostic plots", 0, [&] {
    const uint32_t channel = sky.bursts.empty() ? 0 : sky.bursts.front().chan;
    draw_diagnostic_plots(size, {capture.tfs, cal, beams, channel}, record);
  });
  timed(record, "pulse profile plot", 0, [&] { draw_pulse_profiles(pulsar, record); });
  timed(record, "monitor files and graftel", 0,
        [&] { write_monitor_plots(size, cal, beams, record, o.tools_dir); });
  timed(record, "filterbank and DADA files", 0, [&] {
    const std::vector<float> received = antenna_waterfall(size, capture.tfs);
    const std::vector<float> excised = excised_waterfall(size, received, cal);
    write_beam_files(size, meta, beams, {received, excised}, record);
  });

  const RunResults results{size, sky, meta, scene.instrument, capture.stats, cal, beams, products, pulsar, real_input};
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
  try {
    return run(*options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    return kRunFailed;
  }
}
