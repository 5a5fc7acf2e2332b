// Names of the plot files and windows derived from a data file's name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "graftel.h"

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
        NameCase{"/srv/2026.12/mon.ts", "/png", 0, "/srv/2026.12/mon.ts.png/png"}));

}  // namespace
