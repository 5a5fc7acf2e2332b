#include "monitor_files.h"

#include <filesystem>

#include "plotdev.h"

namespace pipeline {

namespace {

// graftel names its plots after its input up to the first '.', and the
// input's kind after ".bp" / ".ts" in the name: it runs in the monitor
// folder on bare file names.
constexpr const char *kFolder = "monitor";

std::vector<float> summed_bandpass(const ObservationSize &size, const CalibrationResult &cal) {
  const uint64_t row = uint64_t{size.nchan} * Processing::kFineChannels;
  std::vector<float> bp(row, 0.0f);
  for (uint32_t a = 0; a < size.nant; ++a)
    for (uint64_t c = 0; c < row; ++c) bp[c] += cal.total.ac[a * row + c];
  return bp;
}

// graftel's plots are listed once each is there whole.
void run_graftel(const std::string &graftel, const std::string &input, const std::vector<std::string> &plots,
                 RunRecord &record) {
  if (!record.run(graftel, {input}, kFolder)) return;
  for (const std::string &p : plots) {
    const std::string relative = std::string(kFolder) + "/" + p;
    const std::string problem = plotdev::file_problem(record.path(relative), "png");
    if (problem.empty()) record.add_file(relative);
    else record.problems.push_back("the plot " + relative + " " + problem);
  }
}

}  // namespace

void write_monitor_plots(const ObservationSize &size, const CalibrationResult &cal, const BeamformerResult &beams,
                         RunRecord &record, const std::string &tools_dir) {
  std::filesystem::create_directories(record.path(kFolder));
  record.write_floats(std::string(kFolder) + "/bandpass.bp", summed_bandpass(size, cal));
  record.write_floats(std::string(kFolder) + "/tiedbeam.ts", beams.tied_power);
  const std::string graftel = find_program("graftel", tools_dir);
  if (graftel.empty()) {
    record.problems.push_back("graftel not found (use -t DIR)");
    return;
  }
  run_graftel(graftel, "bandpass.bp", {"bandpass.bp.png"}, record);
  run_graftel(graftel, "tiedbeam.ts", {"tiedbeam.ts.png", "tiedbeam.fft.png"}, record);
}

}  // namespace pipeline
