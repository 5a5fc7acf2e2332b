// How the product tools put their output in place: a failed run keeps the
// earlier file of that name, and a complete one replaces it.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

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
  const char* open_error;  // when the output cannot be opened
};

// Root may write any file, so tests of what a user may not do run the
// programs as the unprivileged user "nobody" when they run as root.
constexpr uid_t kNobody = 65534;
bool running_as_root() { return geteuid() == 0; }

void PrintTo(const ProductTool& t, std::ostream* os) { *os << t.program; }

// Every tool here writes at least 1024 bytes; the limit also applies to the
// captured standard error, which stays well below it. SIGXFSZ keeps its
// default action: a tool that does not ignore it dies instead of reporting
// the failed write.
RunOptions short_of_space() {
  RunOptions options;
  options.limits.file_size = 512;
  options.limits.ignore_file_size_signal = false;
  return options;
}

class ToolsOutputReplacementTest : public ScratchDirTest, public ::testing::WithParamInterface<ProductTool> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    write_floats(path("in"), counting_floats(4 * 64));
  }
  std::string with_path(const char* message, const std::string& output) {
    std::string text = message;
    text.replace(text.find("%s"), 2, output);
    return text;
  }
  static void give_to(const std::filesystem::path& file, uid_t user) {
    ASSERT_EQ(lchown(file.c_str(), user, user), 0) << file;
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
  const LimitedRun r = run_tool(GetParam().program, args(path("out")), short_of_space());

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, with_path(GetParam().write_error, path("out")) + ": File too large\n");
  EXPECT_EQ(read_file(path("out")), earlier);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

TEST_P(ToolsOutputReplacementTest, ReplacingAFileKeepsItsMode) {
  write_file(path("out"), "old");
  ASSERT_EQ(chmod(path("out").c_str(), 0604), 0);

  ASSERT_EQ(run_tool(GetParam().program, args(path("out"))).status, 0);

  EXPECT_EQ(permission_bits(path("out")), 0604u);
  EXPECT_EQ(read_file(path("out")).size(), 1024u);
}

TEST_P(ToolsOutputReplacementTest, WritingThroughASymbolicLinkKeepsTheLink) {
  std::filesystem::create_directory(path("data"));
  write_file(path("data/target"), "old");
  std::filesystem::create_symlink(path("data/target"), path("link"));

  ASSERT_EQ(run_tool(GetParam().program, args(path("link"))).status, 0);

  EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
  EXPECT_EQ(read_file(path("data/target")).size(), 1024u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"data", "in", "link"}));
}

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link name, link text, made in this order
  std::string output;                                       // the name given to the program
  std::string target;                                       // where the data must land
};

const LinkCase kLinkCases[] = {
    {"Absolute", {{"link", "%dir/data/target"}}, "link", "data/target"},
    {"RelativeToTheLinksDirectory", {{"data/link", "target"}}, "data/link", "data/target"},
    {"ChainOfTwo", {{"data/second", "../data/target"}, {"first", "data/second"}}, "first", "data/target"},
};

// Makes the links of `c` in the scratch directory, with a "data" directory
// for their target.
void make_links(const LinkCase& c, const std::filesystem::path& dir) {
  std::filesystem::create_directory(dir / "data");
  for (const auto& [name, text] : c.links) {
    std::string resolved = text;
    if (resolved.rfind("%dir", 0) == 0) resolved.replace(0, 4, dir.string());
    std::filesystem::create_symlink(resolved, dir / name);
  }
}

TEST_P(ToolsOutputReplacementTest, DanglingLinkIsWrittenAtItsTargetAndStaysALink) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path case_dir = path(c.name);
    std::filesystem::create_directory(case_dir);
    make_links(c, case_dir);

    const LimitedRun r = run_tool(GetParam().program, args((case_dir / c.output).string()));

    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& link : c.links) EXPECT_TRUE(std::filesystem::is_symlink(case_dir / link.first)) << link.first;
    EXPECT_EQ(read_file(case_dir / c.target).size(), 1024u);
    EXPECT_EQ(permission_bits(case_dir / c.target), 0640u);
  }
}

TEST_P(ToolsOutputReplacementTest, FailedWriteThroughADanglingLinkCreatesNothing) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path case_dir = path(c.name);
    std::filesystem::create_directory(case_dir);
    make_links(c, case_dir);
    const std::vector<std::string> before = directory_entries(case_dir.string());
    const std::vector<std::string> data_before = directory_entries((case_dir / "data").string());
    const LimitedRun r = run_tool(GetParam().program, args((case_dir / c.output).string()), short_of_space());

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(case_dir / c.target));
    EXPECT_EQ(directory_entries(case_dir.string()), before);
    EXPECT_EQ(directory_entries((case_dir / "data").string()), data_before);
  }
}

TEST_P(ToolsOutputReplacementTest, OutputTheUserMayNotWriteIsRefusedAndKept) {
  write_file(path("out"), "read-only");
  ASSERT_EQ(chmod(path("out").c_str(), 0444), 0);
  const std::optional<uid_t> user = unprivileged_user();
  RunOptions options;
  options.user = user;

  const LimitedRun r = run_tool(GetParam().program, args(path("out")), options);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, with_path(GetParam().open_error, path("out")) + ": Permission denied\n");
  EXPECT_EQ(read_file(path("out")), "read-only");
  EXPECT_EQ(permission_bits(path("out")), 0444u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

TEST_P(ToolsOutputReplacementTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (!running_as_root()) GTEST_SKIP() << "giving a file to another user needs root";
  write_file(path("out"), "old");
  give_to(path("out"), kNobody);

  ASSERT_EQ(run_tool(GetParam().program, args(path("out"))).status, 0);

  struct stat st {};
  ASSERT_EQ(stat(path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_size, 1024);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

TEST_P(ToolsOutputReplacementTest, WritableFileOfAnotherUserKeepsItsOwner) {
  if (!running_as_root()) GTEST_SKIP() << "a file of another user needs root to make";
  const std::optional<uid_t> user = unprivileged_user();
  write_file(path("out"), "root's");
  ASSERT_EQ(chmod(path("out").c_str(), 0666), 0);
  RunOptions options;
  options.user = user;

  const LimitedRun r = run_tool(GetParam().program, args(path("out")), options);

  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat(path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(st.st_size, 1024);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

TEST_P(ToolsOutputReplacementTest, FifoOutputIsWrittenNotReplaced) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream fifo(path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(fifo), {});
  });

  const LimitedRun r = run_tool(GetParam().program, args(path("fifo")));
  reader.join();

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received.size(), 1024u);
  struct stat st {};
  ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ToolsOutputReplacementTest,
    ::testing::Values(
        ProductTool{"ravix_corr_fscr", {"-a", "-F", "64", "4", "%in"}, "ERROR: failed to write file[%s] for writing",
                    "ERROR: failed to open output file [%s] for writing"},
        ProductTool{"ravix_corr_fsum", {"-a", "%in", "16"}, "ERROR: failed to write 64 bytes to %s",
                    "ERROR: failed to open output file[%s] for writing"},
        ProductTool{"ravix_corr_sum", {"-a", "%in"}, "ERROR: failed to write to %s",
                    "ERROR: failed to open output file[%s] for writing"}),
    [](const auto& info) { return std::string(info.param.program); });

// A program ended by a signal while it writes removes its hidden temporary
// file and ends as that signal would have ended it.
class ToolsOutputSignalTest : public ScratchDirTest, public ::testing::WithParamInterface<int> {};

TEST_P(ToolsOutputSignalTest, InterruptedRunLeavesNoTemporaryFile) {
  // 32 MiB joined in pieces of one float take far longer than the test
  // needs to see the temporary file appear and send the signal.
  constexpr size_t kFloats = 8 << 20;
  write_floats(path("in"), std::vector<float>(kFloats, 1.0f));
  write_file(path("out"), "earlier");
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE), 0);

  StartedRun started(tool_program("ravix_corr_fsum"), {"-a", path("in"), "1", path("out")}, RunOptions{});
  // Blocks until the program creates its temporary file, the one entry it makes.
  alignas(inotify_event) char events[4096];
  const ssize_t got = read(watch, events, sizeof events);
  close(watch);
  ASSERT_GT(got, 0);
  const std::string created = reinterpret_cast<const inotify_event*>(events)->name;
  ASSERT_TRUE(started.send(GetParam()));
  const LimitedRun r = started.wait();

  EXPECT_EQ(created.rfind(".ravix_partial.", 0), 0u) << created;
  EXPECT_EQ(r.signal, GetParam()) << r.err;
  EXPECT_EQ(read_file(path("out")), "earlier");
  EXPECT_EQ(entries(), (std::vector<std::string>{"in", "out"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolsOutputSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace tools_test
