// Black-box runs of ravix_corr_fscr on small product files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_harness.h"

namespace tools_test {
namespace {

using ::testing::MatchesRegex;

// Compared byte for byte with what the tool prints, so a change to the tool's help text has to be
// made here too.
const std::string kUsage =
    "ravix_corr_fscr [options] nant input output\n"
    " nant         number of antenna in input file\n"
    " input        input filename\n"
    " output       output filename\n"
    " -a           interpret files as auto-correlation data\n"
    " -F nchan     fscrunch the output to nchan channels [default 1 channel]\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

class ToolsFscrTest : public ScratchDirTest {};

// Checks the constant itself; no program is run.
TEST_F(ToolsFscrTest, UsageTextHasItsDocumentedLength) { EXPECT_EQ(kUsage.size(), 330u); }

// Four output channels from 16 make groups of 4. The middle channel, 16 / 2 = 8, is the first of
// the third group, so that group sums only 9, 10 and 11. In row 0 the real parts there are 18 + 20
// + 22 = 60. All sums are small whole numbers, exact in a float, so they can be compared with
// EXPECT_EQ.
TEST_F(ToolsFscrTest, CrossCorrelationGroupsSkipTheZeroedMiddleChannel) {
  // 3 antennas = 3 baselines of 16 complex channels; value = float index.
  const std::vector<float> in = counting_floats(3 * 16 * 2);
  write_floats(path("cc"), in);

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-F", "4", "3", path("cc"), path("out")});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::vector<float> out = read_floats(path("out"));
  ASSERT_EQ(out.size(), 3u * 4 * 2);  // 96 bytes
  for (int row = 0; row < 3; ++row) {
    for (int part = 0; part < 2; ++part) {
      // Values are laid out by row, then channel, then real and imaginary part; `part` picks one
      // of the last two.
      const auto in_at = [&](int chan) { return in[(row * 16 + chan) * 2 + part]; };
      const auto out_at = [&](int chan) { return out[(row * 4 + chan) * 2 + part]; };
      EXPECT_EQ(out_at(0), in_at(0) + in_at(1) + in_at(2) + in_at(3));
      EXPECT_EQ(out_at(1), in_at(4) + in_at(5) + in_at(6) + in_at(7));
      EXPECT_EQ(out_at(2), in_at(9) + in_at(10) + in_at(11)) << "channel 8 must not contribute";
      EXPECT_EQ(out_at(3), in_at(12) + in_at(13) + in_at(14) + in_at(15));
    }
  }
}

// Two antennas share 8 floats, so each row has 4 channels and channel 2 is left out: 1 + 2 + 4 = 7
// and 5 + 6 + 8 = 19. The run has the default umask 022, which takes nothing from 0640.
TEST_F(ToolsFscrTest, AutoCorrelationDefaultsToOneChannelAndMode0640) {
  write_floats(path("ac"), {1, 2, 3, 4, 5, 6, 7, 8});

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-a", "2", path("ac"), path("out")});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{7, 19}));
  EXPECT_EQ(permission_bits(path("out")), 0640u);
}

// 0640 with the bits of 077 cleared is 0600.
TEST_F(ToolsFscrTest, NewOutputModeFollowsTheUmask) {
  write_floats(path("ac"), {1, 2, 3, 4});
  RunOptions options;
  options.umask = 077;

  ASSERT_EQ(run_tool("ravix_corr_fscr", {"-a", "1", path("ac"), path("out")}, options).status, 0);

  EXPECT_EQ(permission_bits(path("out")), 0600u);
}

// Each group holds one channel, so the group of the middle channel has nothing left to sum and
// becomes 0 while the others pass through unchanged.
TEST_F(ToolsFscrTest, FullChannelCountOnlyZeroesTheMiddleChannel) {
  // One antenna with 5 channels: the middle channel is 5 / 2 = 2.
  write_floats(path("ac"), {1, 2, 3, 4, 5});

  ASSERT_EQ(run_tool("ravix_corr_fscr", {"-a", "-F", "5", "1", path("ac"), path("out")}).status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{1, 2, 0, 4, 5}));
}

// With one channel per row the middle is 1 / 2 = 0, the only channel there is.
TEST_F(ToolsFscrTest, SingleChannelRowsBecomeZero) {
  write_floats(path("ac"), {3, 4});

  ASSERT_EQ(run_tool("ravix_corr_fscr", {"-a", "2", path("ac"), path("out")}).status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{0, 0}));
}

// The result is 4 bytes where 1000 stood before. Comparing the whole file shows that no old bytes
// remain after 1 + 2 + 4 = 7.
TEST_F(ToolsFscrTest, ReplacesAnExistingLargerOutput) {
  write_floats(path("ac"), {1, 2, 3, 4});
  write_file(path("out"), std::string(1000, 'x'));

  ASSERT_EQ(run_tool("ravix_corr_fscr", {"-a", "1", path("ac"), path("out")}).status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{7}));
}

// 32 bytes over 2 rows of 4-byte floats give 4 input channels, and 2 rows of 2 output channels
// take 16 bytes. Channel 2 starts the second group, so the rows become 1 + 2 = 3 and 4, then 5 + 6
// = 11 and 8.
TEST_F(ToolsFscrTest, VerboseRunReportsEachStep) {
  write_floats(path("ac"), {1, 2, 3, 4, 5, 6, 7, 8});

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-v", "-v", "-a", "-F", "2", "2", path("ac"), path("out")});

  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string expected_start = "input=" + path("ac") + " output=" + path("out") +
                                     "\n"
                                     "input filesize is 32 bytes\n"
                                     "nchan_in=4 nchan_out=2\n"
                                     "file_size_out=16\n"
                                     "closing output file\n"
                                     "freeing out [";
  // Must be an ASSERT: with a shorter text the substr below would throw. The address after this
  // start differs between runs, so only its form is matched.
  ASSERT_EQ(r.err.substr(0, expected_start.size()), expected_start);
  EXPECT_THAT(r.err.substr(expected_start.size()), MatchesRegex("0x[0-9a-f]+\\]\n"));
  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{3, 4, 11, 8}));
}

// 12 channels cannot be split into 5 equal groups. The input must remain the only entry, so no
// output file was created.
TEST_F(ToolsFscrTest, ChannelCountThatIsNotADivisorFailsBeforeReading) {
  write_floats(path("ac"), counting_floats(12));

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-a", "-F", "5", "1", path("ac"), path("out")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: output nchan must be a divisor of the input nchan [12]\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ac"}));
}

TEST_F(ToolsFscrTest, MissingInputCannotBeExamined) {
  const LimitedRun r = run_tool("ravix_corr_fscr", {"2", path("none"), path("out")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to stat file [" + path("none") + "]: No such file or directory\n");
  EXPECT_TRUE(entries().empty());
}

// The input is valid and the directory "no" does not exist, so opening the output is the step that
// fails.
TEST_F(ToolsFscrTest, UnwritableOutputDirectoryIsReported) {
  write_floats(path("ac"), {1, 2});

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-a", "1", path("ac"), path("no/out")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to open output file [" + path("no/out") +
                       "] for writing: No such file or directory\n");
}

// Six levels of 200 characters and a separator add 1206 bytes to the path, while each name stays
// below the usual limit of 255 bytes for one component.
TEST_F(ToolsFscrTest, HandlesPathsLongerThan1023Bytes) {
  std::filesystem::path deep = dir_;
  for (int level = 0; level < 6; ++level) deep /= std::string(200, static_cast<char>('a' + level));
  std::filesystem::create_directories(deep);
  const std::string input = (deep / "ac").string();
  const std::string output = (deep / "out").string();
  ASSERT_GT(output.size(), 1023u);
  write_floats(input, {1, 2, 3, 4});

  const LimitedRun r = run_tool("ravix_corr_fscr", {"-a", "1", input, output});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_floats(output), (std::vector<float>{7}));
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int exit_status;
  // Expected standard error; null leaves it unchecked.
  const char* err;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ToolsFscrUsageTest : public ::testing::TestWithParam<UsageCase> {};

// The usage text goes to standard output even when the run fails; the error message goes to
// standard error.
TEST_P(ToolsFscrUsageTest, PrintsUsageOnStandardOutput) {
  const LimitedRun r = run_tool("ravix_corr_fscr", GetParam().args);

  EXPECT_EQ(r.status, GetParam().exit_status);
  EXPECT_EQ(r.out, kUsage);
  if (GetParam().err != nullptr) {
    EXPECT_EQ(r.err, GetParam().err);
  }
}

const char kCountError[] = "ERROR: 3 command line arguments are required\n";

// Help wins wherever -h stands, even after the positionals. The names become part of the test
// names, so they must be unique and hold only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsFscrUsageTest,
    ::testing::Values(UsageCase{"HelpAlone", {"-h"}, 0, ""},
                      UsageCase{"HelpAfterOtherOptions", {"-a", "-F", "2", "-h"}, 0, ""},
                      UsageCase{"HelpAfterPositionals", {"2", "in", "out", "-h"}, 0, ""},
                      // The parser reports an unknown option in its own words.
                      UsageCase{"UnknownOption", {"-x", "2", "in", "out"}, 0, nullptr},
                      UsageCase{"NoArguments", {}, 1, kCountError},
                      UsageCase{"TwoPositionals", {"2", "in"}, 1, kCountError},
                      UsageCase{"FourPositionals", {"2", "in", "out", "more"}, 1, kCountError}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments the arithmetic cannot use: rejected with a message, no output.
struct RejectCase {
  const char* name;
  std::vector<float> input;
  std::vector<std::string> options;  // before nant
  // Text rather than a number, so that a case can pass "two".
  const char* nant;
  std::string err;  // "%s" stands for the input path
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// ScratchDirTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ToolsFscrRejectTest : public ScratchDirTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ToolsFscrRejectTest, ExitsWithMessageAndNoOutput) {
  const RejectCase& c = GetParam();
  write_floats(path("in"), c.input);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {c.nant, path("in"), path("out")});

  const LimitedRun r = run_tool("ravix_corr_fscr", args);

  std::string expected = c.err;
  // Messages about the arguments name no file and stay as they are.
  if (const auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path("in"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"in"}));
}

// Rows are nant for auto-correlation and nant * (nant - 1) / 2 baselines otherwise, so one antenna
// has none and two have 1. A channel takes 4 bytes per row, or 8 when complex. 12 bytes over 4
// rows leave 3 bytes each, less than a channel; over 2 rows they make one and a half channels per
// row, as they do for a single complex row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsFscrRejectTest,
    ::testing::Values(
        RejectCase{"ZeroOutputChannels", {1, 2}, {"-a", "-F", "0"}, "1", "ERROR: output nchan [0] must be at least 1\n"},
        RejectCase{"NegativeOutputChannels", {1, 2}, {"-a", "-F", "-2"}, "1",
                   "ERROR: output nchan [-2] must be at least 1\n"},
        RejectCase{"OneAntennaHasNoBaseline", {1, 2}, {}, "1",
                   "ERROR: nant [1] must be between 2 and 2147483647 for cross-correlation data\n"},
        RejectCase{"NoAntenna", {1, 2}, {"-a"}, "0",
                   "ERROR: nant [0] must be between 1 and 2147483647 for auto-correlation data\n"},
        RejectCase{"NantNotANumber", {1, 2}, {"-a"}, "two",
                   "ERROR: nant [two] must be between 1 and 2147483647 for auto-correlation data\n"},
        RejectCase{"LessThanOneChannelPerRow", {1, 2, 3}, {"-a"}, "4",
                   "ERROR: input file [%s] of 12 bytes holds less than one channel per row (4 rows)\n"},
        RejectCase{"EmptyInput", {}, {}, "2",
                   "ERROR: input file [%s] of 0 bytes holds less than one channel per row (1 rows)\n"},
        RejectCase{"PartialRow", {1, 2, 3}, {"-a"}, "2",
                   "ERROR: input file [%s] size [12] is not a whole number of channels per row (2 rows)\n"},
        RejectCase{"HalfAComplexChannel", {1, 2, 3}, {}, "2",
                   "ERROR: input file [%s] size [12] is not a whole number of channels per row (1 rows)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tools_test
