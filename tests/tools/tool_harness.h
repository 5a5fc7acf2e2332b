// Runs the built tool programs as a user would and gives tests a scratch
// directory with helpers to make and inspect product files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tools_test {

struct RunResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

struct RunOptions {
  long long max_file_bytes = -1;     // RLIMIT_FSIZE for the program; -1: unchanged
  long long max_address_space = -1;  // RLIMIT_AS for the program; -1: unchanged
  mode_t umask = 022;
  // Runs the program as this user, with the same number as its only group
  // (needs root); -1: as the test itself.
  long long user = -1;
};

// A program started and not yet waited for.
struct StartedTool {
  pid_t pid = -1;
  std::string out_name;
  std::string err_name;
};

// Runs tools/<program> from the build tree with `args`, standard input empty.
RunResult run_tool(const std::string& program, const std::vector<std::string>& args, RunOptions options = {});

// The two halves of run_tool, for tests that act while the program runs.
StartedTool start_tool(const std::string& program, const std::vector<std::string>& args, RunOptions options = {});
RunResult wait_for(const StartedTool& started);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::vector<float> read_floats(const std::filesystem::path& path);
void write_floats(const std::filesystem::path& path, const std::vector<float>& values);
mode_t permission_bits(const std::filesystem::path& path);

// The floats first, first + 1, ... as file contents: every value tells where
// it came from.
std::vector<float> counting_floats(size_t count, float first = 0.0f);

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Root ignores permission bits, so tests of what a user may not do run the
  // program as the user this gives (RunOptions::user): "nobody" (65534) when
  // the test runs as root, after handing it the scratch directory and what is
  // in it now; otherwise the test's own user (-1).
  long long unprivileged_user();
  // Names in the scratch directory, to prove that no stray file was left.
  std::vector<std::string> entries() const;

  std::filesystem::path dir_;
};

}  // namespace tools_test

