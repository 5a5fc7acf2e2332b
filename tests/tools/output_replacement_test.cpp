// How the product tools put their output in place: a failed run keeps the
// earlier file of that name, and a complete one replaces it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "tool_harness.h"

namespace tools_test {
namespace {

// One successful invocation per product tool, all reading the AC file "in"
// (4 antennas x 64 channels) and writing "out", with the message that tool
// gives when the output cannot be written in full ("%s": output path).
struct ProductTool {
  const char* program;
  std::vector<std::string> args_before_output;  // "%in" stands for the input path
  const char* write_error;
};

void PrintTo(const ProductTool& t, std::ostream* os) { *os << t.program; }

class ToolsOutputReplacementTest : public ScratchDirTest, public ::testing::WithParamInterface<ProductTool> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    write_floats(path("in"), counting_floats(4 * 64));
  }
  std::vector<std::string> args(const std::string& output) {
    std::vector<std::string> result;
    for (const std::string& a : GetParam().args_before_output) result.push_back(a == "%in" ? path("in") : a);
    result.push_back(output);
    return result;
  }
};

TEST_P(ToolsOutputReplacementTest, FailedWriteKeepsTheEarlierOutputAndLeavesNoPartialFile) {
  const std::string earlier = "earlier good output";
  write_file(path("out"), earlier);
  RunOptions options;
  // Every tool here writes at least 1024 bytes; the limit also applies to the
  // captured standard error, which stays well below it.
  options.max_file_bytes = 512;

  const RunResult r = run_tool(GetParam().program, args(path("out")), options);

  std::string expected = GetParam().write_error;
  expected.replace(expected.find("%s"), 2, path("out"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, expected + ": File too large\n");
  EXPECT_EQ(read_file(path("out")), earlier);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

TEST_P(ToolsOutputReplacementTest, ReplacingAFileKeepsItsMode) {
  write_file(path("out"), "old");
  ASSERT_EQ(chmod(path("out").c_str(), 0604), 0);

  ASSERT_EQ(run_tool(GetParam().program, args(path("out"))).exit_status, 0);

  EXPECT_EQ(permission_bits(path("out")), 0604u);
  EXPECT_EQ(read_file(path("out")).size(), 1024u);
}

TEST_P(ToolsOutputReplacementTest, WritingThroughASymbolicLinkKeepsTheLink) {
  std::filesystem::create_directory(path("data"));
  write_file(path("data/target"), "old");
  std::filesystem::create_symlink(path("data/target"), path("link"));

  ASSERT_EQ(run_tool(GetParam().program, args(path("link"))).exit_status, 0);

  EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
  EXPECT_EQ(read_file(path("data/target")).size(), 1024u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"data", "in", "link"}));
}

TEST_P(ToolsOutputReplacementTest, FifoOutputIsWrittenNotReplaced) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream fifo(path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(fifo), {});
  });

  const RunResult r = run_tool(GetParam().program, args(path("fifo")));
  reader.join();

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(received.size(), 1024u);
  struct stat st {};
  ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ToolsOutputReplacementTest,
    ::testing::Values(
        ProductTool{"ravix_corr_fscr", {"-a", "-F", "64", "4", "%in"}, "ERROR: failed to write file[%s] for writing"},
        ProductTool{"ravix_corr_fsum", {"-a", "%in", "16"}, "ERROR: failed to write 64 bytes to %s"},
        ProductTool{"ravix_corr_sum", {"-a", "%in"}, "ERROR: failed to write to %s"}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace tools_test
