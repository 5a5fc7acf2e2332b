// The transpose demo, run as a user runs it: what it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct DemoRun {
  std::string output;
  int exit_status;
};

// Runs the demo with `arguments`; `streams` picks what is captured
// ("2>&1" for both, "2>/dev/null" for standard output only).
DemoRun run_demo(const std::string& arguments, const std::string& streams) {
  const std::string command = RAVIX_BUILD_DIR "/beamformer/ravix_transpose_demo " + arguments + " " + streams;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string output;
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

const char kUsage[] =
    "Usage: ravix_transpose_demo [-h]\n"
    "Runs the TFS to FST, FST to STF and FT to TF transposes on buffers whose\n"
    "samples hold their own index and prints one line per transpose. Exits 0\n"
    "when every sample arrived where its order puts it, 1 otherwise.\n"
    "  -h  print this help and exit\n";

TEST(TransposeDemo, ReportsEverySampleInPlaceAndExitsZero) {
  const DemoRun run = run_demo("", "2>&1");
  EXPECT_EQ(run.output,
            "TFS to FST, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FST to STF, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FT to TF, 9 channels x 33 samples: all 297 samples in place\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(TransposeDemo, HelpPrintsTheUsageOnStandardOutputAndExitsZero) {
  const DemoRun run = run_demo("-h", "2>/dev/null");
  EXPECT_EQ(run.output, kUsage);
  EXPECT_EQ(run.exit_status, 0);
}

struct BadArguments {
  const char* arguments;
  std::string messages;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.arguments; }

class TransposeDemoArguments : public ::testing::TestWithParam<BadArguments> {};

// Anything but -h is refused with the usage on standard error, before any
// transpose runs.
TEST_P(TransposeDemoArguments, AreRefusedWithTheUsage) {
  const DemoRun errors = run_demo(GetParam().arguments, "2>&1 >/dev/null");
  EXPECT_EQ(errors.output, GetParam().messages);
  EXPECT_EQ(errors.exit_status, 1);
  EXPECT_EQ(run_demo(GetParam().arguments, "2>/dev/null").output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransposeDemoArguments,
    ::testing::Values(BadArguments{"-x", "ravix_transpose_demo: unknown option -x\n" + std::string(kUsage)},
                      BadArguments{"extra", "ravix_transpose_demo: unexpected argument 'extra'\n" +
                                                std::string(kUsage)}));

}  // namespace
