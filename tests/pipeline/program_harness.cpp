/*
 * Starts the built pipeline program through the shared limited runner and supplies the scratch
 * directories and line splitting that the tests use around it.
 */
#include "program_harness.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

std::string fresh_directory(const std::string &name) {
  // The process id keeps test processes running at once apart; clearing first drops leftovers from
  // an earlier process with the same id.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ravix_pipeline_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

const std::string &pipeline_program() {
  static const std::string path = std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_pipeline";
  return path;
}

ProgramOutput run_pipeline(const std::vector<std::string> &args, const std::string &cwd) {
  return run_limited(pipeline_program(), args, cwd);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
