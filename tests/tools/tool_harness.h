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
  std::string out;
  std::string err;
};

struct RunOptions {
  long long max_file_bytes = -1;  // RLIMIT_FSIZE for the program; -1: unchanged
  mode_t umask = 022;
};

// Runs tools/<program> from the build tree with `args`, standard input empty.
RunResult run_tool(const std::string& program, const std::vector<std::string>& args, RunOptions options = {});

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
  // Names in the scratch directory, to prove that no stray file was left.
  std::vector<std::string> entries() const;

  std::filesystem::path dir_;
};

}  // namespace tools_test

namespace tools_test {

// Makes a Unix socket at `path`: it can be examined but never opened, even
// by root, which ignores permission bits.
void make_unopenable_file(const std::filesystem::path& path);

}  // namespace tools_test
