/*
 * Writes float files under a run's output directory, runs programs there and notes how they ended,
 * and moves the results elsewhere. Names stay relative to output_dir and are joined to it on use,
 * so switching output_dir in move_to redirects later writes and runs. File errors throw, while a
 * failed program is noted in problems and makes run() return false.
 */
#include "run_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pipeline {

namespace {

constexpr const char *kToolLog = "tools.log";

}  // namespace

void RunRecord::write_floats(const std::string &relative, const std::vector<float> &values) {
  const std::string p = path(relative);
  std::FILE *f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + p + ": " + std::strerror(errno));
  const size_t written = std::fwrite(values.data(), sizeof(float), values.size(), f);
  // Closing flushes what fwrite buffered, so a full disk may show only here. It comes before the
  // check so that a short write also closes the file.
  const bool closed = std::fclose(f) == 0;
  if (written != values.size() || !closed) throw std::runtime_error("short write to " + p);
  add_file(relative);
}

void RunRecord::move_to(const std::string &dir) {
  namespace fs = std::filesystem;
  // A rename cannot cross file systems, and a throw part way leaves output_dir in place with the
  // earlier files already moved.
  for (const std::string &f : own_files) {
    const fs::path to = fs::path(dir) / f;
    fs::create_directories(to.parent_path());
    fs::rename(path(f), to);
  }
  fs::remove_all(output_dir);
  output_dir = dir;
}

std::vector<std::string> RunRecord::paths(const std::vector<std::string> &relative) const {
  std::vector<std::string> full;
  for (const std::string &f : relative) full.push_back(path(f));
  return full;
}

bool RunRecord::run(const std::string &program, const std::vector<std::string> &args, const std::string &folder) {
  // Lists the log once however many programs run: a second entry would make move_to rename a file
  // already gone, and throw.
  if (std::find(files.begin(), files.end(), kToolLog) == files.end()) add_file(kToolLog);
  ProgramRun r = run_program(program, args, folder.empty() ? output_dir : path(folder), path(kToolLog));
  const bool ok = r.exit_status == 0 && r.error.empty();
  if (!ok) {
    problems.push_back(r.command + ": " + (r.error.empty() ? "exit status " + std::to_string(r.exit_status) : r.error) +
                       " (see tools.log)");
  }
  programs.push_back(std::move(r));
  return ok;
}

std::vector<float> read_floats(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  const auto bytes = static_cast<size_t>(in.tellg());
  if (bytes % sizeof(float) != 0) throw std::runtime_error(path + " is not a whole number of floats");
  std::vector<float> values(bytes / sizeof(float));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char *>(values.data()), static_cast<std::streamsize>(bytes)))
    throw std::runtime_error("short read of " + path);
  return values;
}

}  // namespace pipeline
