// The graftel program run as a user runs it: exact messages on the right
// stream, exit statuses and the plot files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "support/limited_run.h"

namespace {

namespace fs = std::filesystem;

// Path of the program as the build leaves it. The help page is expected to show this same string
// as the program's name.
const std::string kGraftel = std::string(RAVIX_BUILD_DIR) + "/monitor/graftel";

// Expected help text, compared byte for byte, so a change of wording or spacing in the program's
// help must be made here too. `program` goes between the quotes of the PROGRAM line; the usage
// line always says graftel.
std::string help_page(const std::string &program) {
  return "\n"
         "PROGRAM \"" + program + "\" is a part of KOTRMON version: 3.0 \n"
         "It produces various plots to monitor KOTR activity\n"
         "\n"
         "Usage: graftel [filename0] [filename1] {-h, -g, -zf, -zf, -G ...}\n"
         "\n"
         "filename0     -  data file [bandpass/time series] for polarisation 0\n"
         "filename1     -  data file [bandpass/time series] for polarisation 1\n"
         "-h            -  print this help page\n"
         "-zf <NNN-MMM> -  zoom on NNN-MMM Hz interval (eg: -zf 10-100)\n"
         "-zt <PP-QQ>   -  zoom on PP-QQ sec interval (eg: -zt 1.5-5.5)\n"
         "-G <AAAxBBB>  -  display resolution for plot (eg: -G 240x200)\n"
         "-nolabel      -  omit plot labels and title \n"
         "-nobox        -  omit plot box \n"
         "-log          -  plot bandpass on log scale \n"
         "-mmm          -  plot time series min, mean, and max \n"
         "-g <device>   -  display device for plot e.g. /xs  (def=/png)\n"
         "\n";
}

// Width and height from the IHDR chunk of a PNG file.
std::pair<uint32_t, uint32_t> png_size(const std::string &path) {
  const std::string bytes = read_whole_file(path);
  // The 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, then 4 each for
  // width and height. The letters PNG start at byte 1, after a non-text byte. A file that is too
  // short or of another kind gives {0, 0}, which matches no size the tests ask for.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  // PNG stores numbers with the high byte first: 00 00 00 F0 gives 240. The cast to uint8_t
  // matters where char is signed, since F0 would otherwise widen to -16 and set all the upper bits
  // of the result.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// A slow sine, about 126 samples to a period, raised by 2 so that the values stay between 1 and 3.
std::vector<float> sine_series(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.05f * static_cast<float>(i)) + 2.0f;
  return v;
}

// Each test gets its own directory with two bandpasses and a time series, so plots left by one
// test cannot satisfy the checks of another. Tests that need other lengths or names write them on
// top of these three.
class GraftelProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    write_floats(dir_ + "/a.bp", sine_series(256));
    write_floats(dir_ + "/b.bp", sine_series(256));
    // 4096 samples of 64 us: 0.26 s of data, enough for a whitened spectrum.
    write_floats(dir_ + "/mon.ts", sine_series(4096));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Arguments name files relative to dir_, and exists() looks in the same place, so a plot written
  // anywhere else counts as missing.
  LimitedRun run(const std::vector<std::string> &args) { return run_limited(kGraftel, args, dir_); }
  bool exists(const std::string &name) const { return fs::exists(dir_ + "/" + name); }

  std::string dir_;
};

// An exit status keeps only 8 bits, so a program that ends with -1 is seen here as 255, and one
// that ends with -2 as 254.
TEST_F(GraftelProgram, NoArgumentsPrintsHelpWithProgramName) {
  const LimitedRun r = run({});
  EXPECT_EQ(r.out, help_page(kGraftel));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 255);
}

// One command line with everything it must produce. Both streams are compared whole, so an empty
// string means that nothing at all may be written there.
struct MessageCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// GoogleTest finds this by argument-dependent lookup and shows the command line of a failing case
// instead of the bytes of the struct.
void PrintTo(const MessageCase &c, std::ostream *os) {
  for (const auto &arg : c.args) *os << arg << " ";
}

class GraftelProgramMessages : public GraftelProgram, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(GraftelProgramMessages, ExactStreamsAndStatus) {
  const MessageCase &c = GetParam();
  const LimitedRun r = run(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

// Expected both for an option that is not known and for a file name that comes after an option.
const std::string kBadArgument = "\nArgument for display device should be -g <device>  Exiting... \n\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, GraftelProgramMessages,
    ::testing::Values(
        MessageCase{{"a.bp", "-g", "/xs", "-g", "-h"}, help_page(kGraftel), "", 255},
        MessageCase{{"-h", "a.bp"}, help_page(kGraftel), "", 255},
        MessageCase{{"-nobox", "a.bp"},
                    "An input file must be the FIRST argument in the command line! Exiting...\n", "",
                    255},
        MessageCase{{"missing.bp"},
                    "An input file must be the FIRST argument in the command line! Exiting...\n", "",
                    255},
        MessageCase{{"a.bp", "-g", "xs"}, "Unknown argument xs given for <device>. Exiting...\n", "",
                    255},
        MessageCase{{"a.bp", "-g"}, "No argument specified for <device>. Exiting... \n", "", 255},
        MessageCase{{"a.bp", "-G"}, "No value specified for -G. Exiting... \n", "", 255},
        MessageCase{{"a.bp", "-G", "240"}, "", "Could not parse dimensions from 240\n", 255},
        MessageCase{{"a.bp", "-zt", "soon"}, "", "Could not parse zoomed time interval from soon\n",
                    255},
        MessageCase{{"a.bp", "-zt", "2-2"}, "", "Final time smaller than inital time! \n", 254},
        MessageCase{{"a.bp", "-zt", "5-1"}, "", "Final time smaller than inital time! \n", 254},
        MessageCase{{"a.bp", "-zf", "10"}, "", "Could not parse zoomed freq interval from 10\n", 255},
        MessageCase{{"a.bp", "-zf", "100-10"}, "", "Upper freq smaller than lower freq! \n", 254},
        MessageCase{{"a.bp", "-log", "b.bp"}, "dolog set to 1 \n" + kBadArgument, "", 255},
        MessageCase{{"a.bp", "-colour"}, kBadArgument, "", 255},
        MessageCase{{"mon.ts", "-zt", "1.5-5.5"}, " Requested initial time 1.500000 sec is too high! \n ",
                    "", 254},
        // 0.01 s to 0.01005 s holds a single 64 us sample.
        MessageCase{{"mon.ts", "-zt", "0.01-0.01005"},
                    " The zoom selects fewer than 2 points of mon.ts: nothing to plot \n", "", 254}));

// The size is given with a comma here and with an x in the next test; both forms must be accepted.
// The exact output also fixes the order of the messages, which follows the order of the options.
TEST_F(GraftelProgram, ThumbnailOfABandpassHasTheRequestedPixelSize) {
  const LimitedRun r = run({"a.bp", "-G", "240,200", "-nobox", "-nolabel"});
  EXPECT_EQ(r.out, "Pixel dimensions: 240 x 200 \nPlot mode: No box \nPlot mode: thumbnail \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(png_size(dir_ + "/a.bp.png"), std::make_pair(240u, 200u));
}

// The data plot keeps the whole input name and adds .png, while the spectrum replaces .ts by
// .fft.png. The requested size must reach both files, not just the first one drawn.
TEST_F(GraftelProgram, TimeSeriesGivesDataPlotAndSpectrumAtRequestedSize) {
  const LimitedRun r = run({"mon.ts", "-G", "800x600"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Pixel dimensions: 800 x 600 \n");
  EXPECT_EQ(r.err, "mon.ts\t");  // the time stamp of the first spectrum
  EXPECT_EQ(png_size(dir_ + "/mon.ts.png"), std::make_pair(800u, 600u));
  EXPECT_EQ(png_size(dir_ + "/mon.fft.png"), std::make_pair(800u, 600u));
}

// Two polarisations share one set of plots named after the first file, so a plot named after
// mon1.ts would mean that they were drawn apart. The time zoom lies inside the 0.262 s of data.
TEST_F(GraftelProgram, MinMeanMaxWithLogAndZoomOnTwoPolarisations) {
  write_floats(dir_ + "/mon1.ts", sine_series(4096));
  const LimitedRun r = run({"mon.ts", "mon1.ts", "-mmm", "-zt", "0.01-0.2", "-zf", "10-500"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(exists("mon.ts.png"));
  EXPECT_TRUE(exists("mon.fft.png"));
  EXPECT_FALSE(exists("mon1.ts.png"));
}

// The path has dots at its start and in the directory's name. Cutting the plot's name at one of
// those instead of at the file's own extension would put the plot elsewhere and fail the last
// check.
TEST_F(GraftelProgram, PlotOfAFileInADottedDirectoryStaysBesideIt) {
  fs::create_directory(dir_ + "/run.2026-12-16");
  write_floats(dir_ + "/run.2026-12-16/a.bp", sine_series(64));
  const LimitedRun r = run({"./run.2026-12-16/a.bp"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(exists("run.2026-12-16/a.bp.png"));
}

// An unknown extension is replaced, so levels.dat gives levels.png, whereas a.bp keeps its
// extension and gives a.bp.png. The message is information only: the status stays 0.
TEST_F(GraftelProgram, FileOfNoKnownKindGetsTheStandardAxis) {
  write_floats(dir_ + "/levels.dat", sine_series(10));
  const LimitedRun r = run({"levels.dat"});
  EXPECT_EQ(r.out, " Not a recognized file name! Creating a standard X-axis array with 10 unitary values \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists("levels.png"));
}

// a.bp has 256 values and short.bp 100, so 100 are plotted from each. The difference is reported
// but is not an error.
TEST_F(GraftelProgram, PolarisationsOfDifferentLengthsArePlottedOverTheCommonPart) {
  write_floats(dir_ + "/short.bp", sine_series(100));
  const LimitedRun r = run({"a.bp", "short.bp"});
  EXPECT_EQ(r.out, " a.bp and short.bp differ in length: plotting the first 100 values of each \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists("a.bp.png"));
}

// The leading slash gets this device past the argument check that refuses plain xs, so the failure
// comes from opening it. The expected name shows how a device is built: input name, a dot and the
// type, then the slash and the type again.
TEST_F(GraftelProgram, DeviceThatCannotBeOpenedFails) {
  const LimitedRun r = run({"a.bp", "-g", "/nosuchtype"});
  EXPECT_EQ(r.out,
            " unknown plot device type in a.bp.nosuchtype/nosuchtype \n"
            " Could not draw the plot a.bp.nosuchtype/nosuchtype \n");
  EXPECT_EQ(r.status, 255);
}

// Two points are the least that can be plotted. A file that is too short gives 255, while a zoom
// that leaves too few points of a longer file gives 254.
TEST_F(GraftelProgram, SeriesTooShortToPlotIsRejected) {
  write_floats(dir_ + "/one.bp", {1.0f});
  const LimitedRun r = run({"one.bp"});
  EXPECT_EQ(r.out, " one.bp holds fewer than 2 values: nothing to plot \n");
  EXPECT_EQ(r.status, 255);
}

// A real transform has about half as many independent bins as samples: some 500 here, below the
// 1024 of the message, against some 2048 for the fixture's mon.ts, which is plotted without this
// message. The spectrum must still be written.
TEST_F(GraftelProgram, ShortTimeSeriesIsPlottedWithoutWhitening) {
  write_floats(dir_ + "/short.ts", sine_series(1000));
  const LimitedRun r = run({"short.ts"});
  // One file: analysed once for both curves.
  EXPECT_EQ(r.out, " Fewer than 1024 spectral bins, bypassing whitening \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists("short.fft.png"));
}

}  // namespace
