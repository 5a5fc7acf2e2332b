// The command line of ravix_cornerturn: usage on request, and arguments
// refused before any file is touched.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "cornerturn_harness.h"

namespace cornerturn_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kUsageStart[] =
    "mpirun -np N ravix_cornerturn [options] -b BEAMS -g GROUPS OUTPUT_PREFIX CHANNEL_FILE...\n";

using CornerturnCommandLineTest = ScratchDir;

TEST_F(CornerturnCommandLineTest, HelpPrintsUsageOnceAndSucceeds) {
  const LimitedRun run = run_cornerturn(2, {"-h"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  // A search from offset 1 cannot find the copy at the very start, so any hit is a second usage
  // text.
  EXPECT_THAT(run.out, StartsWith(kUsageStart));
  // Only rank 0 speaks.
  EXPECT_EQ(run.out.find(kUsageStart, 1), std::string::npos);
}

// The message leaves out the "ERROR: " prefix and the closing newline, which the test adds.
struct BadArguments {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in place
// of the object's raw bytes.
void PrintTo(const BadArguments& b, std::ostream* os) { *os << b.name; }

class CornerturnBadArgumentsTest : public ScratchDir, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(CornerturnBadArgumentsTest, RefusedWithUsageAndNoOutput) {
  // Both channel files named by the cases exist, so a refusal cannot come from a missing input.
  write_channel_files(dir_, 2, 3, 4);
  const std::vector<std::string> before = directory_entries(dir_.string());
  const LimitedRun run = run_cornerturn(2, GetParam().args, dir_);
  EXPECT_NE(run.status, 0);
  // The newline ties the match to the end of the message: "not 3" would not pass for "not 3x". A
  // substring is enough because mpirun may add lines of its own to stderr.
  EXPECT_THAT(run.err, HasSubstr("ERROR: " + GetParam().message + "\n"));
  EXPECT_THAT(run.out, StartsWith(kUsageStart));
  // The listing taken before the run includes the inputs, so equality shows that no file was added
  // and none removed.
  EXPECT_EQ(directory_entries(dir_.string()), before);
}

// "3x" starts with a valid number and must still be refused as a whole, while "-5" must be taken
// as the value of -c and not as another option. The case name becomes part of the test name, so it
// has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CornerturnBadArgumentsTest,
    ::testing::Values(
        BadArguments{"NoBeams", {"-g", "1", "out", "ch0", "ch1"}, "-b and -g are required"},
        BadArguments{"NoGroups", {"-b", "3", "out", "ch0", "ch1"}, "-b and -g are required"},
        BadArguments{"ZeroBeams", {"-b", "0", "-g", "1", "out", "ch0"}, "-b needs a positive count of beams, not 0"},
        BadArguments{"BeamsNotANumber", {"-b", "3x", "-g", "1", "out", "ch0"},
                     "-b needs a positive count of beams, not 3x"},
        BadArguments{"NegativeChunk", {"-b", "3", "-g", "1", "-c", "-5", "out", "ch0"},
                     "-c needs a positive count of samples, not -5"},
        BadArguments{"NoChannelFile", {"-b", "3", "-g", "1", "out"},
                     "an output prefix and at least one channel file are required"},
        BadArguments{"UnknownOption", {"-q", "-b", "3", "-g", "1", "out", "ch0"}, "unknown option or missing value"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

}  // namespace
}  // namespace cornerturn_test
