// Command-line checks that ravix_corr_fsum and ravix_corr_sum share.
#include <gtest/gtest.h>

#include "tool_harness.h"

namespace tools_test {
namespace {

// One summing program as the tests see it. Every test in the suite runs once for each instance, so
// an expectation that differs between the programs has to be a field here rather than a literal in
// a test.
struct SummingTool {
  const char* program;
  std::string usage;
  // Kept as a separate number so that a change to the usage text alone makes the length test fail.
  size_t usage_bytes;
  // Holds just the arguments before the output path, {"2"} for one program and nothing for the
  // other; with_positionals adds the output path itself.
  std::vector<std::string> positional;  // a valid set, output last
  const char* count_error;
};

const SummingTool kFsum{"ravix_corr_fsum",
                        "ravix_corr_fsum [options] npt output_file\n"
                        " sums AC or CC files in frequency\n"
                        " npt          number of fine channels in input files\n"
                        " -a file      auto-correlation file to sum\n"
                        " -c file      cross-correlation file to sum\n"
                        " -h           plot this help\n"
                        " -v           be verbose\n",
                        270,
                        {"2"},
                        "ERROR: 2 command line arguments are required\n"};

const SummingTool kSum{"ravix_corr_sum",
                       "ravix_corr_sum [options] output_file\n"
                       " -a file      auto-correlation file to sum\n"
                       " -c file      cross-correlation file to sum\n"
                       " -h           plot this help\n"
                       " -v           be verbose\n",
                       178,
                       {},
                       "ERROR: 1 command line argument is required\n"};

// GoogleTest finds this by argument-dependent lookup and shows the program name in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const SummingTool& t, std::ostream* os) { *os << t.program; }

class ToolsSummingCommandLineTest : public ScratchDirTest, public ::testing::WithParamInterface<SummingTool> {
 protected:
  // Puts the options first, then the fixed positionals, then the output path. For kFsum, {"-v"}
  // becomes -v, 2, <scratch>/out. Taking args by value leaves the caller's list unchanged.
  std::vector<std::string> with_positionals(std::vector<std::string> args) {
    for (const std::string& p : GetParam().positional) args.push_back(p);
    args.push_back(path("out"));
    return args;
  }
  // A usage failure splits its output: the error alone on standard error, the usage text on
  // standard output. The scratch directory is new for each test, so an existing "out" could only
  // come from this run.
  void expect_usage_failure(const LimitedRun& r, const std::string& err) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, GetParam().usage);
    EXPECT_FALSE(std::filesystem::exists(path("out")));
  }
};

TEST_P(ToolsSummingCommandLineTest, UsageTextHasItsDocumentedLength) {
  EXPECT_EQ(GetParam().usage.size(), GetParam().usage_bytes);
}

TEST_P(ToolsSummingCommandLineTest, HelpAloneOrAmongArgumentsPrintsUsage) {
  // The input "x" is never created, so the empty error stream shows that -h is answered without
  // complaint about it.
  for (const auto& args : {std::vector<std::string>{"-h"}, with_positionals({"-a", path("x"), "-h"})}) {
    const LimitedRun r = run_tool(GetParam().program, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, GetParam().usage);
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(ToolsSummingCommandLineTest, UnknownOptionPrintsUsageAndSucceeds) {
  const LimitedRun r = run_tool(GetParam().program, with_positionals({"-q", "-a", path("x")}));

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, GetParam().usage);
  EXPECT_NE(r.err.find("-- 'q'"), std::string::npos) << r.err;
}

// The same file is given as both kinds, which is an error of its own, and the second run names no
// input at all. Expecting the count error in both runs fixes the order of the checks.
TEST_P(ToolsSummingCommandLineTest, WrongPositionalCountComesFirst) {
  write_floats(path("a"), {1});
  std::vector<std::string> args = with_positionals({"-a", path("a"), "-c", path("a")});
  args.push_back("extra");

  expect_usage_failure(run_tool(GetParam().program, args), GetParam().count_error);
  expect_usage_failure(run_tool(GetParam().program, {}), GetParam().count_error);
}

// Both files hold 8 bytes, so neither a missing file nor unequal sizes can explain the refusal.
TEST_P(ToolsSummingCommandLineTest, MixingKindsIsRefusedEvenWhenFilesExist) {
  write_floats(path("a"), {1, 2});
  write_floats(path("c"), {1, 2});

  expect_usage_failure(run_tool(GetParam().program, with_positionals({"-a", path("a"), "-c", path("c")})),
                       "ERROR: cannot mix ac and cc files together\n");
}

TEST_P(ToolsSummingCommandLineTest, NoInputFileIsRefused) {
  expect_usage_failure(run_tool(GetParam().program, with_positionals({"-v"})),
                       "ERROR: need at least 1 ac or cc file\n");
}

TEST_P(ToolsSummingCommandLineTest, MissingInputCannotBeExamined) {
  write_floats(path("a"), {1, 2});

  // The first input is valid, so the message has to name the second one, and the good first file
  // must not have led to an output.
  const LimitedRun r = run_tool(GetParam().program, with_positionals({"-a", path("a"), "-a", path("none")}));

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to stat file [" + path("none") + "]: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_P(ToolsSummingCommandLineTest, SizeMismatchLeavesNoOutput) {
  write_floats(path("a"), {1, 2, 3, 4});
  // Four floats take 16 bytes, so this file is one byte longer. Files are numbered from 0 in the
  // message, which makes it file[1].
  write_file(path("b"), std::string(17, '\0'));

  const LimitedRun r = run_tool(GetParam().program, with_positionals({"-a", path("a"), "-a", path("b")}));

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: input file[1] size [17] did not equal size of file 0 [16]\n");
  EXPECT_EQ(r.out, "");
  // Compares the whole directory, so a leftover under a name other than "out" fails too.
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "b"}));
}

TEST_P(ToolsSummingCommandLineTest, SizeThatIsNotWholeElementsIsRefused) {
  // Twelve bytes would be three whole floats, so the refusal depends on the 8-byte element that -c
  // implies.
  write_file(path("c"), std::string(12, '\0'));  // one and a half complex values

  const LimitedRun r = run_tool(GetParam().program, with_positionals({"-c", path("c")}));

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: input file size [12] is not a whole number of 8-byte cross-correlation elements\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_P(ToolsSummingCommandLineTest, OneInputIsCopied) {
  // Runs from -3.5 to 3.5 in steps of one. These values are exact in a float, so the sum over a
  // single input can be compared for equality.
  const std::vector<float> values = counting_floats(8, -3.5f);
  write_floats(path("a"), values);

  const LimitedRun r = run_tool(GetParam().program, with_positionals({"-a", path("a")}));

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_floats(path("out")), values);
  EXPECT_EQ(permission_bits(path("out")), 0640u);
}

// The program names serve as test name suffixes, which works because they consist of letters and
// underscores.
INSTANTIATE_TEST_SUITE_P(Programs, ToolsSummingCommandLineTest, ::testing::Values(kFsum, kSum),
                         [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace tools_test
