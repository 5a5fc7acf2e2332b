// Black-box runs of ravix_corr_fsum: joining product files in frequency.
#include <gtest/gtest.h>

#include "tool_harness.h"

namespace tools_test {
namespace {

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

  const RunResult r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "4", path("out")});

  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_floats(path("out")),
            (std::vector<float>{0, 1, 2, 3, 100, 101, 102, 103, 4, 5, 6, 7, 104, 105, 106, 107}));
}

TEST_F(ToolsFsumTest, SmallerNptInterleavesPiecesWithoutComplaint) {
  write_two_ac_files();

  const RunResult r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "2", path("out")});

  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_floats(path("out")),
            (std::vector<float>{0, 1, 100, 101, 2, 3, 102, 103, 4, 5, 104, 105, 6, 7, 106, 107}));
}

TEST_F(ToolsFsumTest, CrossCorrelationChunksHoldComplexChannels) {
  write_floats(path("A"), counting_floats(4, 0));    // 1 baseline x 2 channels
  write_floats(path("B"), counting_floats(4, 10));

  ASSERT_EQ(run_tool("ravix_corr_fsum", {"-c", path("A"), "-c", path("B"), "1", path("out")}).exit_status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{0, 1, 10, 11, 2, 3, 12, 13}));
}

TEST_F(ToolsFsumTest, BytesBeyondTheLastWholeChunkAreNotCopied) {
  write_two_ac_files();

  ASSERT_EQ(run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "3", path("out")}).exit_status, 0);

  EXPECT_EQ(read_floats(path("out")), (std::vector<float>{0, 1, 2, 100, 101, 102, 3, 4, 5, 103, 104, 105}));
}

// Three files of 700000 floats, far more than any read or write buffer of
// the program, joined in pieces smaller and larger than those buffers.
class ToolsFsumLargeFileTest : public ScratchDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(ToolsFsumLargeFileTest, PiecesKeepTheirOrder) {
  constexpr size_t kCount = 700000;
  const size_t npt = static_cast<size_t>(GetParam());
  const std::vector<std::string> names{"A", "B", "C"};
  for (size_t f = 0; f < names.size(); ++f) {
    write_floats(path(names[f]), counting_floats(kCount, static_cast<float>(f * kCount)));
  }

  const RunResult r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("B"), "-a", path("C"),
                                                    std::to_string(npt), path("out")});

  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::vector<float> expected;
  for (size_t row = 0; row < kCount / npt; ++row)
    for (size_t f = 0; f < names.size(); ++f)
      for (size_t c = 0; c < npt; ++c) expected.push_back(static_cast<float>(f * kCount + row * npt + c));
  EXPECT_TRUE(read_floats(path("out")) == expected);
}

INSTANTIATE_TEST_SUITE_P(Npt, ToolsFsumLargeFileTest, ::testing::Values(1, 1000, 300000));

TEST_F(ToolsFsumTest, VerboseReportsTheInputSize) {
  write_two_ac_files();

  const RunResult r = run_tool("ravix_corr_fsum", {"-v", "-a", path("A"), "-a", path("B"), "4", path("out")});

  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "input filesize is 32 bytes\n");
}

TEST_F(ToolsFsumTest, UnopenableInputIsReportedByIndex) {
  write_floats(path("A"), {});
  make_unopenable_file(path("sock"));

  const RunResult r = run_tool("ravix_corr_fsum", {"-a", path("A"), "-a", path("sock"), "4", path("out")});

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "ERROR: failed to open file[1] " + path("sock") + " for reading\n");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

struct NptCase {
  const char* name;
  const char* npt;
  const char* err;
};

void PrintTo(const NptCase& c, std::ostream* os) { *os << c.name; }

class ToolsFsumNptTest : public ScratchDirTest, public ::testing::WithParamInterface<NptCase> {};

TEST_P(ToolsFsumNptTest, RefusesUnusableChannelCounts) {
  write_floats(path("A"), {1, 2});

  const RunResult r = run_tool("ravix_corr_fsum", {"-a", path("A"), "--", GetParam().npt, path("out")});

  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, GetParam().err);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsFsumNptTest,
    ::testing::Values(NptCase{"NotANumber", "many", "ERROR: could not parse npt from many\n"},
                      NptCase{"Empty", "", "ERROR: could not parse npt from \n"},
                      NptCase{"Zero", "0", "ERROR: npt [0] must be at least 1\n"},
                      NptCase{"Negative", "-4", "ERROR: npt [-4] must be at least 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tools_test
