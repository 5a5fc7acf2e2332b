// ravix_pipeline: one observation through every subsystem, checked against
// what was injected, with a Markdown report beside the plots. Under mpirun
// the ranks share the observation's channels (see team.h).
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "acquisition.h"
#include "atomic_text_file.h"
#include "beam_files.h"
#include "channel_assembly.h"
#include "diagnostic_plots.h"
#include "monitor_files.h"
#include "options.h"
#include "output_directory.h"
#include "product_tables.h"
#include "report.h"
#include "stage_timer.h"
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
  const std::vector<BeamProfile> fan_profiles = fold_fan_beams(size, meta, sky.pulsar, fan_fold);
  team.meet("the end of the folding");
  pulsar.fans = gather_profiles(team, fan_profiles);
  timed(record, "fan-beam filterbank files", 0, [&] { write_fan_beam_files(size, meta, fan, own_beams.first, record); });
  team.meet("the fan-beam files");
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
    // their final names: each rank removes its own files, and rank 0, which
    // lists every rank's, theirs too where they share its directory (a rank
    // stopped while it moves its files cannot remove them).
    team.on_failure([moved = record.paths(team.leads() ? record.files : record.own_files)] {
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
