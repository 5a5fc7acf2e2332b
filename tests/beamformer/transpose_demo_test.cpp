// The transpose demo, run as a user runs it: what it prints and its exit status.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/limited_run.h"

namespace {

// Runs the demo with `arguments` (none, or one word).
LimitedRun run_demo(const std::string& arguments) {
  // An empty string stands for no argument at all: passing it on would hand the program one empty
  // word.
  std::vector<std::string> args;
  if (!arguments.empty()) args.push_back(arguments);
  // RAVIX_BUILD_DIR must expand to a string literal, since it is joined to the rest of the path at
  // compile time.
  return run_limited(RAVIX_BUILD_DIR "/beamformer/ravix_transpose_demo", args, "");
}

// Compared in full, both for -h and after each refusal message, so a change of wording, spacing or
// line breaks in the program's help must be repeated here.
const char kUsage[] =
    "Usage: ravix_transpose_demo [-h]\n"
    "Runs the TFS to FST, FST to STF and FT to TF transposes on buffers whose\n"
    "samples hold their own index and prints one line per transpose. Exits 0\n"
    "when every sample arrived where its order puts it, 1 otherwise.\n"
    "  -h  print this help and exit\n";

TEST(TransposeDemo, ReportsEverySampleInPlaceAndExitsZero) {
  const LimitedRun run = run_demo("");
  // The totals follow from the shapes: 4 * 3 * 100 = 1200 and 9 * 33 = 297. The whole output is
  // compared, so the order of the three lines counts too.
  EXPECT_EQ(run.out,
            "TFS to FST, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FST to STF, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FT to TF, 9 channels x 33 samples: all 297 samples in place\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(TransposeDemo, HelpPrintsTheUsageOnStandardOutputAndExitsZero) {
  const LimitedRun run = run_demo("-h");
  EXPECT_EQ(run.out, kUsage);
  EXPECT_EQ(run.status, 0);
}

struct BadArguments {
  const char* arguments;
  std::string messages;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadArguments.
void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.arguments; }

class TransposeDemoArguments : public ::testing::TestWithParam<BadArguments> {};

// Anything but -h is refused with the usage on standard error, before any
// transpose runs.
TEST_P(TransposeDemoArguments, AreRefusedWithTheUsage) {
  const LimitedRun run = run_demo(GetParam().arguments);
  EXPECT_EQ(run.err, GetParam().messages);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
}

// kUsage is wrapped in std::string because + cannot join two character arrays.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransposeDemoArguments,
    ::testing::Values(BadArguments{"-x", "ravix_transpose_demo: unknown option -x\n" + std::string(kUsage)},
                      BadArguments{"extra", "ravix_transpose_demo: unexpected argument 'extra'\n" +
                                                std::string(kUsage)}));

}  // namespace
