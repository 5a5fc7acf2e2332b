// The graftel program with inputs that ask for care: data files named like
// their plots, paths whose directories look like file kinds, and files
// larger than the memory the program may use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "support/limited_run.h"
#include "support/address_sanitizer.h"

namespace {

namespace fs = std::filesystem;

const std::string kGraftel = std::string(RAVIX_BUILD_DIR) + "/monitor/graftel";

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 50);
  return v;
}

class GraftelInputs : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  LimitedRun run(const std::vector<std::string> &args, const Limits &limits = {}) {
    return run_limited(kGraftel, args, dir_, limits);
  }

  std::string dir_;
};

struct OverwriteCase {
  std::vector<std::string> files;  // written with data before the run
  std::string link;                // "" or "name->target": a symbolic link
  std::vector<std::string> args;
  std::string refused;  // the input the plot would replace
};

void PrintTo(const OverwriteCase &c, std::ostream *os) {
  for (const auto &arg : c.args) *os << arg << " ";
}

class GraftelOverwrite : public GraftelInputs, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(GraftelOverwrite, PlotNamedLikeAnInputIsRefusedAndTheInputKept) {
  const OverwriteCase &c = GetParam();
  for (const auto &file : c.files) write_floats(path(file), ramp(4096));
  if (!c.link.empty()) {
    const size_t arrow = c.link.find("->");
    fs::create_symlink(c.link.substr(arrow + 2), path(c.link.substr(0, arrow)));
  }
  const std::string before = read_whole_file(path(c.refused));
  const LimitedRun r = run(c.args);
  EXPECT_EQ(r.out, " The plot would be written over its input file " + c.refused + ": nothing plotted \n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_whole_file(path(c.refused)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GraftelOverwrite,
    ::testing::Values(
        // levels.png of no known kind is plotted as levels.png.
        OverwriteCase{{"levels.png"}, "", {"levels.png"}, "levels.png"},
        OverwriteCase{{"levels.ps"}, "", {"levels.ps", "-g", "/ps"}, "levels.ps"},
        // A time series named like its data plot.
        OverwriteCase{{"mon.ts.png"}, "", {"mon.ts.png"}, "mon.ts.png"},
        // The second polarisation's file is the data plot of the first.
        OverwriteCase{{"a.bp", "a.bp.png"}, "", {"a.bp", "a.bp.png"}, "a.bp.png"},
        // The spectrum of mon.ts would replace the second file.
        OverwriteCase{{"mon.ts", "mon.fft.png"}, "", {"mon.ts", "mon.fft.png"}, "mon.fft.png"},
        // The plot's name is a link to the input.
        OverwriteCase{{"data.dat"}, "data.png->data.dat", {"data.dat"}, "data.dat"}));

TEST_F(GraftelInputs, PlotOfAnotherFileBesideTheInputIsStillWritten) {
  // levels.png exists but is not an input: it is an old plot, replaced.
  write_floats(path("levels.dat"), ramp(100));
  write_floats(path("levels.png"), ramp(10));
  const LimitedRun r = run({"levels.dat"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_whole_file(path("levels.png")).compare(1, 3, "PNG"), 0);
}

TEST_F(GraftelInputs, TimeSeriesInADirectoryNamedLikeABandpassIsATimeSeries) {
  fs::create_directory(path("run.bp"));
  write_floats(path("run.bp/mon.ts"), ramp(4096));
  const LimitedRun r = run({"run.bp/mon.ts"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "run.bp/mon.ts\t");  // a spectrum was made
  EXPECT_TRUE(fs::exists(path("run.bp/mon.ts.png")));
  EXPECT_TRUE(fs::exists(path("run.bp/mon.fft.png")));
  EXPECT_FALSE(fs::exists(path("run.bp/mon.bp.png")));
}

TEST_F(GraftelInputs, BandpassInADirectoryNamedLikeATimeSeriesIsNotCondensed) {
  fs::create_directory(path("tests.ts"));
  write_floats(path("tests.ts/a.bp"), ramp(2048));
  const LimitedRun r = run({"tests.ts/a.bp", "-mmm"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");  // no spectrum
  EXPECT_TRUE(fs::exists(path("tests.ts/a.bp.png")));
  EXPECT_FALSE(fs::exists(path("tests.ts/a.fft.png")));
}

TEST_F(GraftelInputs, FileLargerThanTheMemoryAllowedIsAnErrorNotACrash) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  // A sparse file of 1 GiB: 2^28 values to hold, in 512 MiB of address space.
  const std::string big = path("big.bp");
  write_floats(big, {});
  fs::resize_file(big, uint64_t{1} << 30);
  const LimitedRun r = run({"big.bp"}, Limits{RLIM_INFINITY, rlim_t{512} << 20});
  EXPECT_EQ(r.out, " Not enough memory to plot big.bp \n");
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(fs::exists(path("big.bp.png")));
}

}  // namespace
