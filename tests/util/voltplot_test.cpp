// Black-box runs of the ravix_voltplot program: exit status, exact messages
// and the image files it writes.
#include "png_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const std::string program = std::string(RAVIX_BUILD_DIR) + "/util/voltplot/ravix_voltplot";
const std::string lsan_suppressions = std::string(RAVIX_SOURCE_DIR) + "/tests/util/fontconfig.lsan.supp";
const std::string usage = "Usage: ravix_voltplot [options] file\n";

struct ProgramRun {
  int status;
  std::string out, err;
};

std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UtilVoltplot : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/util_voltplot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Arguments are passed through the shell in single quotes. Leak checking
  // of sanitizer builds skips the font library's lifelong configuration.
  ProgramRun run(const std::vector<std::string> &args) const {
    std::string command = "LSAN_OPTIONS=print_suppressions=0:suppressions=" + lsan_suppressions + " " + program;
    for (const std::string &a : args) command += " '" + a + "'";
    command += " >" + (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
  }

  std::string write_voltages(size_t bytes) const {
    const std::string path = (dir / "volts.raw").string();
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>((i * 7 + i / 16) % 23 - 11));
    return path;
  }

  std::filesystem::path dir;
};

TEST_F(UtilVoltplot, HelpGoesToStandardOutput) {
  const ProgramRun r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::StartsWith(usage));
  EXPECT_THAT(r.out, ::testing::HasSubstr("  -f npt "));
  EXPECT_EQ(r.err, "");
}

struct BadCommandLine {
  std::vector<std::string> args;
  std::string message;
};

std::ostream &operator<<(std::ostream &os, const BadCommandLine &c) {
  for (const std::string &a : c.args) os << a << " ";
  return os;
}

class UtilVoltplotBadCommandLine : public UtilVoltplot, public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(UtilVoltplotBadCommandLine, ExitsWithStatusOneAndAMessage) {
  std::vector<std::string> args = GetParam().args;
  const ProgramRun r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_FALSE(std::filesystem::exists("voltplot_timeseries.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UtilVoltplotBadCommandLine,
    ::testing::Values(
        BadCommandLine{{}, "ERROR: expected exactly one input file\n" + usage},
        BadCommandLine{{"a", "b"}, "ERROR: expected exactly one input file\n" + usage},
        BadCommandLine{{"-x", "f"}, "ERROR: unknown option -x\n" + usage},
        BadCommandLine{{"-c"}, "ERROR: option -c needs a value\n" + usage},
        BadCommandLine{{"-c", "0", "f"}, "ERROR: bad value '0' for option -c\n" + usage},
        BadCommandLine{{"-a", "-2", "f"}, "ERROR: bad value '-2' for option -a\n" + usage},
        BadCommandLine{{"-b", "257", "f"}, "ERROR: bad value '257' for option -b\n" + usage},
        BadCommandLine{{"-s", "640", "f"}, "ERROR: bad value '640' for option -s\n" + usage},
        BadCommandLine{{"-r", "5:2", "f"}, "ERROR: bad value '5:2' for option -r\n" + usage},
        BadCommandLine{{"-m", "1x", "f"}, "ERROR: bad value '1x' for option -m\n" + usage},
        BadCommandLine{{"-c", "4", "-C", "4", "f"}, "ERROR: channel 4 is not below the 4 channels\n"},
        BadCommandLine{{"-a", "2", "-A", "2", "f"}, "ERROR: antenna 2 is not below the 2 antennas\n"},
        BadCommandLine{{"-c", "4", "-r", "1:4", "f"}, "ERROR: histogram channel 4 is not below the 4 channels\n"},
        BadCommandLine{{"-d", "gif", "f"},
                       "ERROR: unknown device 'gif'; use png, svg, eps, pdf, vpdf, ps, vps or null\n"},
        BadCommandLine{{"/"}, "ERROR: / is not a regular file\n"},
        BadCommandLine{{"/nonexistent/volts.raw"},
                       "ERROR: cannot open /nonexistent/volts.raw: No such file or directory\n"}));

TEST_F(UtilVoltplot, FileShorterThanOneTimeSample) {
  const std::string input = write_voltages(15);
  const ProgramRun r = run({"-c", "4", "-a", "2", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + input + " holds 15 bytes, less than one time sample of 16 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "p_timeseries.png"));
}

TEST_F(UtilVoltplot, TooFewSamplesForOneTransform) {
  const std::string input = write_voltages(16 * 7);
  const ProgramRun r = run({"-c", "4", "-a", "2", "-f", "8", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + input + " holds 7 time samples, fewer than the 8 of one transform\n");
}

TEST_F(UtilVoltplot, UnwritableOutputIsAnError) {
  const std::string input = write_voltages(64);
  const std::string prefix = (dir / "missing" / "p").string();
  const ProgramRun r = run({"-o", prefix, input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: cannot write " + prefix + "_timeseries.png: No such file or directory\n");
}

TEST_F(UtilVoltplot, WritesEveryPlotAtTheRequestedSize) {
  const std::string input = write_voltages(16 * 100 + 3);
  const std::string prefix = (dir / "p").string();
  const ProgramRun r = run({"-c", "4", "-a", "2", "-C", "1", "-A", "1", "-f", "8", "-s", "320x240", "-o", prefix,
                     "-m", "3", input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected_out;
  for (const char *name : {"timeseries", "histogram", "bandpass", "waterfall_vertical", "waterfall", "spectrum"}) {
    const std::string file = prefix + "_" + name + ".png";
    expected_out += "wrote " + file + "\n";
    PngImage image;
    ASSERT_TRUE(read_png(file, image)) << file;
    EXPECT_EQ(image.width, 320u) << file;
    EXPECT_EQ(image.height, 240u) << file;
    EXPECT_TRUE(is_white(image.at(0, 0))) << file;
  }
  EXPECT_EQ(r.out, expected_out);
  PngImage histogram;
  ASSERT_TRUE(read_png(prefix + "_histogram.png", histogram));
  EXPECT_GT(count_pixels(histogram, 0, 0, 320, 120, is_red), 0u);
  EXPECT_GT(count_pixels(histogram, 0, 120, 320, 240, is_green), 0u);
}

TEST_F(UtilVoltplot, NullDeviceWritesNoFiles) {
  const std::string input = write_voltages(64);
  const ProgramRun r = run({"-d", "null", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "p_timeseries.png"));
}

class UtilVoltplotSettings : public UtilVoltplot,
                             public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UtilVoltplotSettings, DrawEveryPlotQuietly) {
  std::vector<std::string> args = GetParam();
  args.insert(args.end(), {"-c", "4", "-a", "2", "-d", "null", write_voltages(16 * 40)});
  const ProgramRun r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilVoltplotSettings,
                         ::testing::Values(std::vector<std::string>{"-p"}, std::vector<std::string>{"-l", "-z"},
                                           std::vector<std::string>{"-b", "64", "-r", "1:2", "-m", "-3"},
                                           std::vector<std::string>{"-p", "-l", "-f", "16", "-C", "3"}));

}  // namespace
