// Black-box runs of ravix_corr_fsum: joining product files in frequency.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/address_sanitizer.h"
#include "tool_harness.h"


namespace tools_test {
namespace {

// Runs the program on files of known floats in a scratch directory and compares its exit status,
// messages and output file with values fixed in advance. The inputs are cut into pieces of npt
// channels, and the output takes one piece from each input in command-line order before moving on
// to the next. Joins of various sizes come alongside refusals, where the exact error text matters
// and no output may appear. Two parameterized fixtures repeat one test body, over piece sizes and
// over npt texts.
class ToolsFsumTest : public ScratchDirTest {
 protected:
  // Two AC files of 2 antennas x 4 channels, with values that name their
  // origin: file A holds 0..7, file B 100..107.
  void write_two_ac_files() {
    write_floats(path("A"), counting_floats(8, 0));
    write_floats(path("B"), counting_floats(8, 100));
  }
};

TEST_F(ToolsFsumTest, RowsOfTheInputsStandSideBySide) {
  write_two_ac_files();

  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "4", path("out")});

  // ASSERT stops the test here, so a failed run shows the program's message and its output is not
  // read.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_floats(path("out")),
            (std::vector<float>{0, 1, 2, 3, 100, 101, 102, 103, 4, 5, 6, 7, 104, 105, 106, 107}));
}

TEST_F(ToolsFsumTest, SmallerNptInterleavesPiecesWithoutComplaint) {
  write_two_ac_files();

  // Each 4-channel row is cut in two: 0, 1 from A, then 100, 101 from B, then 2, 3. The 32 bytes
  // are still whole pieces of 8 bytes, so nothing is refused.
  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "2", path("out")});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_floats(path("out")),
            (std::vector<float>{0, 1, 100, 101, 2, 3, 102, 103, 4, 5, 104, 105, 6, 7, 106, 107}));
}

TEST_F(ToolsFsumTest, CrossCorrelationChunksHoldComplexChannels) {
  write_floats(path("A"), counting_floats(4, 0));    // 1 baseline x 2 channels
  write_floats(path("B"), counting_floats(4, 10));

  // With -c a channel is two floats, so npt 1 moves pairs: 0, 1 and then 10, 11. Pieces of one
  // float would start 0, 10 and split real from imaginary parts.
  ASSERT_EQ(run_tool("ravix_corr_fsum", {"-c", path("A"), "-c", path("B"), "1", path("out")}).status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{0, 1, 10, 11, 2, 3, 12, 13}));
}

TEST_F(ToolsFsumTest, NptThatDoesNotDivideTheInputsIntoRowsIsRefused) {
  // 8 floats in rows of 3 would misalign every later row and drop the last 2.
  write_two_ac_files();

  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "3", path("out")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: input file size [32] is not a whole number of rows of npt [3] channels (12 bytes)\n");
  // An exact listing also catches a leftover temporary file, which a check for "out" alone would
  // miss.
  EXPECT_EQ(entries(), (std::vector<std::string>{"A", "B"}));
}

// Many small inputs need little memory: buffers follow the inputs' size,
// not a fixed read-ahead per input.
TEST_F(ToolsFsumTest, ManySmallInputsFitInLittleMemory) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit can apply";
  constexpr int kInputs = 500;
  std::vector<std::string> args;
  std::vector<float> expected(2 * kInputs);
  for (int i = 0; i < kInputs; ++i) {
    const std::string name = "in" + std::to_string(i);
    // 2 antennas x 1 channel; row r of input i is the float i + 1000 r.
    write_floats(path(name), {static_cast<float>(i), static_cast<float>(i + 1000)});
    // Output row r starts at index 500 r, so input 3 puts 3 at index 3 and 1003 at index 503.
    expected[i] = static_cast<float>(i);
    expected[kInputs + i] = static_cast<float>(i + 1000);
    args.insert(args.end(), {"-a", path(name)});
  }
  args.insert(args.end(), {"1", path("out")});
  RunOptions options;
  // An address-space limit counts reserved memory too, even pages that are never touched.
  options.limits.address_space = 256LL << 20;  // half of what 1 MiB per input would take

  const LimitedRun r = run_tool("ravix_corr_fsum", args, options);

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_floats(path("out")), expected);
}

// Three files of 2100000 floats, far more than any read or write buffer of
// the program, joined in pieces smaller and larger than those buffers: the
// largest pieces (4.2 MB) do not fit the 4 MiB output buffer either.
class ToolsFsumLargeFileTest : public ScratchDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(ToolsFsumLargeFileTest, PiecesKeepTheirOrder) {
  constexpr size_t kCount = 2100000;
  const size_t npt = static_cast<size_t>(GetParam());
  const std::vector<std::string> names{"A", "B", "C"};
  for (size_t f = 0; f < names.size(); ++f) {
    // File f starts at f * 2100000, so no value occurs twice and a misplaced piece shows. The
    // largest, 6299999, is below 2^24, up to which a float holds every integer exactly.
    write_floats(path(names[f]), counting_floats(kCount, static_cast<float>(f * kCount)));
  }

  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "-a", path("C"),
                                                    std::to_string(npt), path("out")});

  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<float> expected;
  // The loop order is the output order: row, then file, then channel. With npt 1000, row 1 of file
  // C starts at 4200000 + 1000 = 4201000.
  for (size_t row = 0; row < kCount / npt; ++row)
    for (size_t f = 0; f < names.size(); ++f)
      for (size_t c = 0; c < npt; ++c) expected.push_back(static_cast<float>(f * kCount + row * npt + c));
  EXPECT_TRUE(read_floats(path("out")) == expected);
}

// Each value must divide 2100000, or the run would be refused; these give 2100000, 2100, 6 and 2
// rows.
INSTANTIATE_TEST_SUITE_P(Npt, ToolsFsumLargeFileTest, ::testing::Values(1, 1000, 350000, 1050000));

TEST_F(ToolsFsumTest, VerboseReportsTheInputSize) {
  write_two_ac_files();

  const LimitedRun r = run_tool("ravix_corr_fsum", {"-v", "-a", path("A"), "-a", path("B"), "4", path("out")});

  EXPECT_EQ(r.status, 0);
  // The size is that of one input, 8 floats of 4 bytes, not the 64 bytes of both.
  EXPECT_EQ(r.err, "input filesize is 32 bytes\n");
}

TEST_F(ToolsFsumTest, UnopenableInputIsReportedByIndex) {
  write_floats(path("A"), {});
  write_floats(path("secret"), {});
  ASSERT_EQ(chmod(path("secret").c_str(), 0), 0);
  RunOptions options;
  // Root can open a file of mode 0, so the failure needs a user without that right.
  options.user = unprivileged_user();

  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("secret"), "4", path("out")}, options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to open file[1] " + path("secret") + " for reading\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

// One npt text and the whole standard error it must cause. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct NptCase {
  const char* name;
  const char* npt;
  const char* err;
};

// GoogleTest finds this by argument type; without it, it would print the struct's raw bytes, which
// are pointers.
void PrintTo(const NptCase& c, std::ostream* os) { *os << c.name; }

class ToolsFsumNptTest : public ScratchDirTest, public ::testing::WithParamInterface<NptCase> {};

TEST_P(ToolsFsumNptTest, RefusesUnusableChannelCounts) {
  // Two channels, so "2k", "2.0" or "2 " read loosely as 2 would fit the file and the run would
  // succeed.
  write_floats(path("A"), {1, 2});

  // The "--" ends the options; without it "-4" would be parsed as one.
  const LimitedRun r = run_tool("ravix_corr_fsum", {"-a", path("A"), "--", GetParam().npt, path("out")});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

// Text that is not wholly an integer gets the parse error; an integer out of range gets the range
// error with its digits as given, even when it is too large for long long.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsFsumNptTest,
    ::testing::Values(NptCase{"NotANumber", "many", "ERROR: could not parse npt from many\n"},
                      NptCase{"Empty", "", "ERROR: could not parse npt from \n"},
                      NptCase{"TrailingLetter", "2k", "ERROR: could not parse npt from 2k\n"},
                      NptCase{"Fraction", "2.0", "ERROR: could not parse npt from 2.0\n"},
                      NptCase{"TrailingSpace", "2 ", "ERROR: could not parse npt from 2 \n"},
                      NptCase{"Zero", "0", "ERROR: npt [0] must be between 1 and 2147483647\n"},
                      NptCase{"Negative", "-4", "ERROR: npt [-4] must be between 1 and 2147483647\n"},
                      // 2^32 + 2 would wrap to 2, a count that fits the input.
                      NptCase{"Beyond32Bits", "4294967298",
                              "ERROR: npt [4294967298] must be between 1 and 2147483647\n"},
                      NptCase{"BeyondInt", "2147483648", "ERROR: npt [2147483648] must be between 1 and 2147483647\n"},
                      NptCase{"BeyondLongLong", "99999999999999999999",
                              "ERROR: npt [99999999999999999999] must be between 1 and 2147483647\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tools_test
