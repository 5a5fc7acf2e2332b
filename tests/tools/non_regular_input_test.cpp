// Inputs whose size the file system cannot tell (pipes, FIFOs, devices):
// stat reports 0 bytes for them, which the product tools must not take as an
// empty product file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>

#include "tool_harness.h"

namespace tools_test {
namespace {

struct ProductProgram {
  const char* name;
  std::vector<std::string> args_before_input;
  std::vector<std::string> args_after_input;  // the output path follows
};

const ProductProgram kPrograms[] = {
    {"ravix_corr_fscr", {"-a", "1"}, {}},
    {"ravix_corr_fsum", {"-a"}, {"1"}},
    {"ravix_corr_sum", {"-a"}, {}},
};

// Makes an input of one kind in `dir` holding 8 bytes ready to be read, and
// gives its path; `cleanup` releases what it holds open.
struct InputKind {
  const char* name;
  std::function<std::string(const std::filesystem::path& dir, std::function<void()>& cleanup)> make;
};

const std::string kData = "8 bytes!";

const InputKind kInputKinds[] = {
    {"Fifo",
     [](const std::filesystem::path& dir, std::function<void()>& cleanup) {
       const std::string fifo = (dir / "fifo").string();
       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       // Held open for reading and writing, so that opening it never blocks.
       const int fd = open(fifo.c_str(), O_RDWR);
       EXPECT_EQ(write(fd, kData.data(), kData.size()), static_cast<ssize_t>(kData.size()));
       cleanup = [fd] { close(fd); };
       return fifo;
     }},
    {"Pipe",
     [](const std::filesystem::path&, std::function<void()>& cleanup) {
       int fds[2];
       EXPECT_EQ(pipe(fds), 0);
       EXPECT_EQ(write(fds[1], kData.data(), kData.size()), static_cast<ssize_t>(kData.size()));
       cleanup = [fds] {
         close(fds[0]);
         close(fds[1]);
       };
       // As a shell's process substitution names it.
       return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fds[0]);
     }},
    {"CharacterDevice",
     [](const std::filesystem::path&, std::function<void()>& cleanup) {
       cleanup = [] {};
       return std::string("/dev/zero");
     }},
};

void PrintTo(const ProductProgram& p, std::ostream* os) { *os << p.name; }
void PrintTo(const InputKind& k, std::ostream* os) { *os << k.name; }

class ToolsNonRegularInputTest : public ScratchDirTest,
                                 public ::testing::WithParamInterface<std::tuple<ProductProgram, InputKind>> {};

TEST_P(ToolsNonRegularInputTest, IsRefusedInsteadOfTakenAsEmpty) {
  const auto& [program, kind] = GetParam();
  std::function<void()> cleanup;
  const std::string input = kind.make(dir_, cleanup);
  std::vector<std::string> args = program.args_before_input;
  args.push_back(input);
  args.insert(args.end(), program.args_after_input.begin(), program.args_after_input.end());
  args.push_back(path("out"));

  const LimitedRun r = run_tool(program.name, args);
  cleanup();

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ERROR: input file [" + input + "] is not a regular file: its size cannot be known before reading it\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(std::filesystem::exists(path("out")));
}

INSTANTIATE_TEST_SUITE_P(ProgramsAndInputs, ToolsNonRegularInputTest,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kInputKinds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tools_test
