// What a run leaves behind for its report: files written, programs run and
// the time of each stage.
#ifndef RAVIX_PIPELINE_RUN_RECORD_H
#define RAVIX_PIPELINE_RUN_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "program_runner.h"

namespace pipeline {

struct StageTime {
  std::string name;
  double seconds;
  uint64_t samples;  // complex samples the stage processed, 0 when not meaningful
};

struct RunRecord {
  std::string output_dir;
  std::vector<std::string> files;  // relative to output_dir, in writing order
  std::vector<std::string> own_files;  // those of `files` this process wrote (not another rank's)
  std::vector<ProgramRun> programs;
  std::vector<StageTime> stages;
  std::vector<std::string> problems;  // failures that did not stop the run

  std::string path(const std::string &relative) const { return output_dir + "/" + relative; }
  // Writes a file of floats (host order) under output_dir; throws on failure.
  void write_floats(const std::string &relative, const std::vector<float> &values);
  void add_file(const std::string &relative) {
    files.push_back(relative);
    own_files.push_back(relative);
  }
  // Moves the files this process wrote from output_dir to the same names
  // under `dir`, removes output_dir and writes into `dir` from then on.
  // Throws when a file cannot be moved.
  void move_to(const std::string &dir);
  // The paths of files named relative to output_dir (e.g. `own_files`).
  std::vector<std::string> paths(const std::vector<std::string> &relative) const;
  // Runs a program in output_dir or a folder of it, its output appended to
  // tools.log; a failure is noted in `problems`.
  bool run(const std::string &program, const std::vector<std::string> &args, const std::string &folder = "");
};

std::vector<float> read_floats(const std::string &path);

}  // namespace pipeline

#endif
