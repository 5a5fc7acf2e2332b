// Runs the project's other programs (graftel, the product tools) with an
// argument vector, never through a shell.
#ifndef RAVIX_PIPELINE_PROGRAM_RUNNER_H
#define RAVIX_PIPELINE_PROGRAM_RUNNER_H

#include <string>
#include <vector>

namespace pipeline {

// Where a program is: in `tools_dir` when given; otherwise beside this
// program (an installed tree), or in its sibling folders of the build tree.
// Returns an empty string when it is nowhere.
std::string find_program(const std::string &name, const std::string &tools_dir);

struct ProgramRun {
  std::string command;  // for the report: the program and its arguments
  int exit_status = -1; // -1 when it could not be started or was killed
  std::string error;    // why it could not be started, if so
};

// Runs `program` with `args` in directory `cwd`, its standard output and
// error appended to `log_path`, and waits for it.
ProgramRun run_program(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                       const std::string &log_path);

}  // namespace pipeline

#endif
