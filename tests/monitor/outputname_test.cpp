// Names of the plot files and windows derived from a data file's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "graftel.h"
#include "scratch_files.h"

namespace {

struct NameCase {
  std::string input;
  std::string device;
  int plotnum;
  std::string expected;
};

void PrintTo(const NameCase &c, std::ostream *os) {
  *os << c.input << " " << c.device << " plot " << c.plotnum;
}

class GraftelOutputname : public ::testing::TestWithParam<NameCase> {};

TEST_P(GraftelOutputname, BuildsTheDeviceSpecification) {
  const NameCase &c = GetParam();
  char dest[256];
  create_outputname(c.input.c_str(), c.device.c_str(), dest, c.plotnum, "fft");
  EXPECT_EQ(std::string(dest), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GraftelOutputname,
    ::testing::Values(
        // Interactive windows: one per plot number, whatever the file.
        NameCase{"mon.bp", "/xs", 0, "1/xs"}, NameCase{"mon.ts", "/XW", 1, "2/XW"},
        NameCase{"mon.ts", "/xw", 0, "1/xw"}, NameCase{"mon.ts", "/XS", 1, "2/XS"},
        // Only the four exact window names count as windows.
        NameCase{"mon.bp", "/xserve", 0, "mon.bp.xserve/xserve"},
        // File devices: the data extension for plot 0, the suffix otherwise.
        NameCase{"mon.bp", "/png", 0, "mon.bp.png/png"},
        NameCase{"mon.bp", "/png", 1, "mon.fft.png/png"},
        NameCase{"2026-12-16.bps", "/ps", 0, "2026-12-16.bps.ps/ps"},
        NameCase{"mon.raw.ts", "/svg", 0, "mon.ts.svg/svg"},
        NameCase{"levels.dat", "/png", 0, "levels.png/png"},
        NameCase{"levels", "/png", 0, "levels.png/png"},
        NameCase{"mon.bp", "/PNG", 0, "mon.bp.PNG/PNG"},
        NameCase{"mon.bp", "/vcps", 0, "mon.bp.vcps/vcps"},
        // Directories keep their dots: only the file name is cut.
        NameCase{"./mon.bp", "/png", 0, "./mon.bp.png/png"},
        NameCase{"../data.d/mon.ts", "/png", 1, "../data.d/mon.fft.png/png"},
        NameCase{"/srv/2026.12/mon.ts", "/png", 0, "/srv/2026.12/mon.ts.png/png"},
        // The kind comes from the file name, not from a directory.
        NameCase{"run.bp/mon.ts", "/png", 0, "run.bp/mon.ts.png/png"},
        NameCase{"data.ts/levels.dat", "/png", 0, "data.ts/levels.png/png"},
        NameCase{"x.bps/y.bp", "/png", 0, "x.bps/y.bp.png/png"}));

// Whether a plot would be written over a file, decided on real files.
class GraftelPlotOverwrites : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    write_floats(dir_ + "/data.dat", {1.0f, 2.0f});
    write_floats(dir_ + "/other.png", {1.0f, 2.0f});
    std::filesystem::create_symlink("data.dat", dir_ + "/link.png");
    std::filesystem::create_hard_link(dir_ + "/data.dat", dir_ + "/hard.png");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  bool overwrites(const std::string &plot, const std::string &device, const std::string &input) {
    return plot_overwrites((dir_ + plot).c_str(), device.c_str(), (dir_ + input).c_str()) != 0;
  }

  std::string dir_;
};

TEST_F(GraftelPlotOverwrites, SameFileByAnyNameButNotAnotherOrAMissingOne) {
  EXPECT_TRUE(overwrites("/data.dat/png", "/png", "/data.dat"));
  EXPECT_TRUE(overwrites("/./data.dat/ps", "/ps", "/data.dat"));
  EXPECT_TRUE(overwrites("/link.png/png", "/png", "/data.dat"));
  EXPECT_TRUE(overwrites("/hard.png/png", "/png", "/data.dat"));
  EXPECT_FALSE(overwrites("/other.png/png", "/png", "/data.dat"));
  EXPECT_FALSE(overwrites("/missing.png/png", "/png", "/data.dat"));
}

TEST_F(GraftelPlotOverwrites, WindowWritesNoFileWhateverItsName) {
  // The window of plot 0 is named "1/xs": a data file "1" is not its plot.
  write_floats(dir_ + "/1", {1.0f, 2.0f});
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  EXPECT_EQ(plot_overwrites("1/xs", "/xs", "1"), 0);
  EXPECT_NE(plot_overwrites("1/png", "/png", "1"), 0);
  std::filesystem::current_path(cwd);
}

}  // namespace
