// The pipeline's plots: a plot that was not written whole is a problem of
// the run (which then fails) and is not listed among the files written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostic_plots.h"
#include "monitor_files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class PipelinePlots : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plotdev_pipeline_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    record_.output_dir = (dir_ / "run").string();
    fs::create_directories(record_.output_dir);
    size_.nant = 2;
    size_.nchan = 4;
    size_.ndat = 2048;
    size_.nblock = 1;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  pipeline::RunRecord record_;
  pipeline::ObservationSize size_;
};

TEST_F(PipelinePlots, DiagnosticPlotThatCannotBeWrittenIsAProblemNotAFile) {
  // A directory where the time series plot belongs: the plotting library
  // used to fail quietly, and the name existed, so it was listed.
  fs::create_directories(fs::path(record_.output_dir) / "plots" / "timeseries.png");
  std::vector<int8_t> tfs(size_.total_samples() * 2);
  for (size_t i = 0; i < tfs.size(); ++i) tfs[i] = static_cast<int8_t>(static_cast<int>(i * 37 % 61) - 30);
  pipeline::CalibrationResult cal;
  pipeline::BeamformerResult beams;
  beams.antenna_sum.assign(size_t{2} * size_.nchan * size_.samples_per_signal(), 1);
  pipeline::draw_diagnostic_plots(size_, {pipeline::antenna_voltages(size_, tfs, 0), cal, beams, 0}, record_);
  EXPECT_THAT(record_.problems,
              ElementsAre("cannot write " + record_.output_dir + "/plots/timeseries.png: Is a directory"));
  EXPECT_THAT(record_.files, Not(Contains("plots/timeseries.png")));
  EXPECT_THAT(record_.files, Contains("plots/histogram.png"));
}

// graftel that reports success for plots it cut short, as it did when a
// file-size limit or a full disk stopped the library's writes.
void write_fake_graftel(const fs::path &tools) {
  fs::create_directories(tools);
  const fs::path program = tools / "graftel";
  std::ofstream(program) << "#!/bin/sh\n"
                            "printf '\\211PNG\\r\\n\\032\\n' > \"$1.png\"\n"
                            "case \"$1\" in *.ts) printf '\\211PNG\\r\\n\\032\\n' > \"${1%.ts}.fft.png\" ;; esac\n";
  chmod(program.c_str(), 0755);
}

TEST_F(PipelinePlots, GraftelPlotsCutShortAreProblemsNotFiles) {
  write_fake_graftel(dir_ / "tools");
  pipeline::CalibrationResult cal;
  cal.total.ac.assign(size_t{size_.nant} * size_.nchan * pipeline::Processing::kFineChannels, 1.0f);
  pipeline::BeamformerResult beams;
  beams.tied_power.assign(64, 1.0f);
  pipeline::write_monitor_plots(size_, cal, beams, record_, (dir_ / "tools").string());
  EXPECT_THAT(record_.problems,
              ElementsAre("the plot monitor/bandpass.bp.png is cut short: its PNG data do not end",
                          "the plot monitor/tiedbeam.ts.png is cut short: its PNG data do not end",
                          "the plot monitor/tiedbeam.fft.png is cut short: its PNG data do not end"));
  for (const std::string &f : record_.files) EXPECT_EQ(f.find(".png"), std::string::npos) << f;
}

}  // namespace
