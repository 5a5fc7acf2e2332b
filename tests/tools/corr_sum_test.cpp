// Black-box runs of ravix_corr_sum: adding product files element by element.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_harness.h"

namespace tools_test {
namespace {

// Adds small files of known floats with the program and compares the output exactly, so both the
// arithmetic and the order of the adds are pinned down. The remaining tests cover the verbose
// report and inputs that cannot be opened or that end early; those runs must exit with 1, name the
// file and leave no output.
class ToolsSumTest : public ScratchDirTest {};

TEST_F(ToolsSumTest, ThreeCrossCorrelationFilesAddFloatByFloat) {
  // 3 baselines x 2 channels x (re, im); real and imaginary parts differ.
  write_floats(path("c0"), counting_floats(12, 0));
  write_floats(path("c1"), counting_floats(12, 100));
  write_floats(path("c2"), counting_floats(12, -1000));

  const LimitedRun r = run_tool("ravix_corr_sum", {"-c", path("c0"), "-c", path("c1"), "-c", path("c2"), path("out")});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::vector<float> out = read_floats(path("out"));
  ASSERT_EQ(out.size(), 12u);
  // Float i is i + (100 + i) + (i - 1000), so float 5 is 5 + 105 - 995 = -885. These small
  // integers are exact in a float, so no tolerance is needed.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 3.0f * i - 900.0f) << "at float " << i;
}

TEST_F(ToolsSumTest, SumsInSinglePrecisionInInputOrder) {
  // ((1e8 + 1) + 1) - 1e8 is 0 in single precision; another order gives 2.
  write_floats(path("a0"), {1e8f});
  // Floats near 1e8 are 8 apart, so each added 1 is rounded away; a sum kept in double would give
  // 2.
  write_floats(path("a1"), {1.0f});
  write_floats(path("a2"), {1.0f});
  write_floats(path("a3"), {-1e8f});

  ASSERT_EQ(run_tool("ravix_corr_sum", {"-a", path("a0"), "-a", path("a1"), "-a", path("a2"), "-a", path("a3"),
                                         path("out")})
                .status,
            0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{0.0f}));
}

TEST_F(ToolsSumTest, VerboseReportsTheInputSize) {
  write_floats(path("a"), {1, 2, 3});

  const LimitedRun r = run_tool("ravix_corr_sum", {"-v", "-a", path("a"), path("out")});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "input filesize s is 12 bytes\n");
}

TEST_F(ToolsSumTest, UnopenableInputIsReportedWithTheSystemError) {
  write_floats(path("secret"), {1, 2});
  ASSERT_EQ(chmod(path("secret").c_str(), 0), 0);
  RunOptions options;
  // Root would read the file despite mode 0 and the run would succeed.
  options.user = unprivileged_user();

  const LimitedRun r = run_tool("ravix_corr_sum", {"-a", path("secret"), path("out")}, options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to open file[0] " + path("secret") + ": Permission denied\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

TEST_F(ToolsSumTest, InputShorterThanItsStatedSizeIsAShortRead) {
  // Attributes in sysfs claim a page and hold a few bytes.
  const std::string input = "/sys/devices/system/cpu/online";
  struct stat st {};
  // The expected message holds the number 4096, so the test only applies where stat reports just
  // that size.
  if (stat(input.c_str(), &st) != 0 || st.st_size != 4096) GTEST_SKIP() << input << " is not a sysfs attribute here";

  const LimitedRun r = run_tool("ravix_corr_sum", {"-a", input, path("out")});

  EXPECT_EQ(r.status, 1);
  // 4096 bytes are 1024 whole floats, so the stated size gives no cause for refusal and the fault
  // shows only on reading.
  EXPECT_EQ(r.err, "ERROR: failed to read 4096 bytes from file " + input + "\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

}  // namespace
}  // namespace tools_test
