// Runs the built tool programs as a user would and gives tests a scratch
// directory with helpers to make and inspect product files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/limited_run.h"

namespace tools_test {

// Runs tools/<program> from the build tree with `args`, as run_limited runs
// any program.
LimitedRun run_tool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The path of tools/<program> in the build tree, for tests that act while it
// runs (StartedRun).
std::string tool_program(const std::string& program);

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
  // in it now; otherwise none, the test's own user.
  std::optional<uid_t> unprivileged_user();
  // Names in the scratch directory, to prove that no stray file was left.
  std::vector<std::string> entries() const;

  std::filesystem::path dir_;
};

}  // namespace tools_test

