// The programs that plot, run as a user runs them: one page under the name
// they report on every device, PGPLOT's colours, and an error (never a
// success) when a plot could not be drawn or was cut short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/limited_run.h"
#include "util/png_reader.h"
#include "support/address_sanitizer.h"

namespace {

namespace fs = std::filesystem;

const std::string kGraftel = std::string(RAVIX_BUILD_DIR) + "/monitor/graftel";
const std::string kVoltplot = std::string(RAVIX_BUILD_DIR) + "/util/voltplot/ravix_voltplot";
const std::vector<std::string> kVoltplotPlots{"timeseries", "histogram", "bandpass", "waterfall_vertical",
                                              "waterfall"};

class PlottingPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plotdev_programs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write_series("a.bp", 0.0f);
    write_series("b.bp", 1.5f);
    std::ofstream volts(dir_ / "v.raw", std::ios::binary);
    for (int i = 0; i < 16 * 64; ++i) volts.put(static_cast<char>((i * 7 + i / 16) % 23 - 11));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_series(const std::string &name, float phase) const {
    std::vector<float> v(256);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.05f * static_cast<float>(i) + phase) + 2.0f;
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  }

  LimitedRun graftel(std::vector<std::string> args, const Limits &limits = {}) const {
    return run_limited(kGraftel, args, dir_.string(), limits);
  }
  LimitedRun voltplot(std::vector<std::string> args, const Limits &limits = {}) const {
    args.insert(args.begin(), {"-c", "4", "-a", "2", "-o", "p"});
    args.push_back("v.raw");
    return run_limited(kVoltplot, args, dir_.string(), limits);
  }
  // Files the run added beside its inputs.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const std::string &n : directory_entries(dir_.string()))
      if (n != "a.bp" && n != "b.bp" && n != "v.raw") names.push_back(n);
    return names;
  }

  fs::path dir_;
};

struct PageDevice {
  std::string type;       // as the programs take it
  std::string extension;  // of the files written
};

void PrintTo(const PageDevice &d, std::ostream *os) { *os << d.type; }

void expect_one_page(const std::string &file, const PageDevice &d) {
  if (d.extension == "pdf" || d.extension == "ps") {
    EXPECT_EQ(count_pages(file, d.extension), 1) << file;
  }
  const std::string text = read_whole_file(file);
  EXPECT_FALSE(text.empty()) << file;
}

class PlottingProgramsDevices : public PlottingPrograms, public ::testing::WithParamInterface<PageDevice> {};

// SVG and EPS plots used to appear only as numbered files (the first one
// blank), and PDF and PostScript plots had a blank first page.
TEST_P(PlottingProgramsDevices, VoltplotWritesOnePagePerPlotUnderTheNamesItReports) {
  const PageDevice &d = GetParam();
  const LimitedRun r = voltplot({"-d", d.type, "-s", "320x240"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string reported;
  std::vector<std::string> files;
  for (const std::string &plot : kVoltplotPlots) {
    files.push_back("p_" + plot + "." + d.extension);
    reported += "wrote p_" + plot + "." + d.extension + "\n";
    expect_one_page((dir_ / files.back()).string(), d);
  }
  EXPECT_EQ(r.out, reported);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(outputs(), files);
}

TEST_P(PlottingProgramsDevices, GraftelWritesOnePageUnderItsPlotName) {
  const PageDevice &d = GetParam();
  const LimitedRun r = graftel({"a.bp", "b.bp", "-g", "/" + d.type, "-G", "400x300"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string file = "a.bp." + d.extension;
  EXPECT_EQ(outputs(), std::vector<std::string>{file});
  expect_one_page((dir_ / file).string(), d);
}

INSTANTIATE_TEST_SUITE_P(Devices, PlottingProgramsDevices,
                         ::testing::Values(PageDevice{"png", "png"}, PageDevice{"svg", "svg"},
                                           PageDevice{"eps", "eps"}, PageDevice{"pdf", "pdf"},
                                           PageDevice{"ps", "ps"}),
                         [](const auto &info) { return info.param.type; });

TEST_F(PlottingPrograms, VoltplotPortraitDevicesWriteOnePage) {
  for (const PageDevice &d : {PageDevice{"vpdf", "pdf"}, PageDevice{"vps", "ps"}}) {
    const LimitedRun r = voltplot({"-d", d.type});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &plot : kVoltplotPlots) expect_one_page((dir_ / ("p_" + plot + "." + d.extension)).string(), d);
  }
}

bool is_green_cyan(Rgb c) { return c.r < 40 && c.g > 215 && c.b > 100 && c.b < 160; }
bool is_pale_peach(Rgb c) { return c.r > 220 && c.g > 185 && c.g < 220 && c.b > 155 && c.b < 190; }

// graftel draws the second polarisation in colour index 10, PGPLOT's
// green-cyan; the library's own table has a pale peach there.
TEST_F(PlottingPrograms, GraftelSecondPolarisationIsGreenCyan) {
  const LimitedRun r = graftel({"a.bp", "b.bp", "-G", "400x300"});
  ASSERT_EQ(r.status, 0) << r.out;
  PngImage image;
  ASSERT_TRUE(read_png((dir_ / "a.bp.png").string(), image));
  EXPECT_GT(count_pixels(image, 0, 0, image.width, image.height, is_green_cyan), 200u);
  EXPECT_EQ(count_pixels(image, 0, 0, image.width, image.height, is_pale_peach), 0u);
  EXPECT_GT(count_pixels(image, 0, 0, image.width, image.height, is_red), 200u);
  // PGPLOT's black background.
  EXPECT_TRUE(is_dark(image.at(2, 2)));
}

struct Refusal {
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

void PrintTo(const Refusal &c, std::ostream *os) {
  for (const std::string &a : c.args) *os << a << " ";
}

class PlottingProgramsSizes : public PlottingPrograms, public ::testing::WithParamInterface<Refusal> {};

// Sizes the library cannot draw used to end in an exit status of 0 with no
// plot; negative and overlong sides wrapped around.
TEST_P(PlottingProgramsSizes, AreRefusedWithAMessageAndNoFile) {
  const Refusal &c = GetParam();
  const LimitedRun r = c.args.front() == "a.bp" ? graftel(c.args) : voltplot(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(outputs(), std::vector<std::string>{});
}

const std::string kVoltplotUsage = "Usage: ravix_voltplot [options] file\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlottingProgramsSizes,
    ::testing::Values(
        Refusal{{"-s", "100000x100000"}, 1, "", "ERROR: plot size 100000x100000 is too large: at most 8192x8192 pixels\n"},
        Refusal{{"-s", "9000x20"}, 1, "", "ERROR: plot size 9000x20 is too large: at most 8192x8192 pixels\n"},
        Refusal{{"-s", "-5x100"}, 1, "", "ERROR: bad value '-5x100' for option -s\n" + kVoltplotUsage},
        Refusal{{"-s", "4294967496x200"}, 1, "", "ERROR: bad value '4294967496x200' for option -s\n" + kVoltplotUsage},
        Refusal{{"a.bp", "-G", "100000x100000"},
                255,
                "Pixel dimensions: 100000 x 100000 \n"
                " plot size 100000x100000 is too large: at most 8192x8192 pixels \n"
                " Could not draw the plot a.bp.png/png \n",
                ""},
        Refusal{{"a.bp", "-G", "-5x100"}, 255, "", "Could not parse dimensions from -5x100\n"},
        Refusal{{"a.bp", "-G", "4294967496x200"}, 255, "", "Could not parse dimensions from 4294967496x200\n"},
        Refusal{{"a.bp", "-G", "240x200px"}, 255, "", "Could not parse dimensions from 240x200px\n"}));

// A file-size limit stands for a full disk: the plot is cut short while
// the library writes it, and the library does not tell the program.
TEST_F(PlottingPrograms, VoltplotPlotCutShortIsAnErrorNotWritten) {
  const LimitedRun r = voltplot({}, Limits{2000});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ERROR: the plot p_timeseries.png is cut short: its PNG data do not end\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(outputs(), std::vector<std::string>{});
}

TEST_F(PlottingPrograms, GraftelPlotCutShortIsAnError) {
  const LimitedRun r = graftel({"a.bp", "b.bp"}, Limits{2000});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out,
            " the plot a.bp.png is cut short: its PNG data do not end \n"
            " Could not draw the plot a.bp.png/png \n");
  EXPECT_EQ(outputs(), std::vector<std::string>{});
}

// Memory that cannot be had is an error with a message, not an abort.
TEST_F(PlottingPrograms, VoltplotOutOfMemoryIsAnError) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  // A sparse input of 1 GiB under an address-space limit of 512 MiB.
  fs::resize_file(dir_ / "v.raw", uint64_t{1} << 30);
  const LimitedRun r = voltplot({}, Limits{RLIM_INFINITY, rlim_t{512} << 20});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: not enough memory for the input and its plots\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
