// Runs ravix_pipeline as a black box and captures what it prints.
#ifndef RAVIX_TESTS_PIPELINE_PROGRAM_HARNESS_H
#define RAVIX_TESTS_PIPELINE_PROGRAM_HARNESS_H

#include <string>
#include <vector>

#include "support/limited_run.h"

using ProgramOutput = LimitedRun;

// The built ravix_pipeline.
const std::string &pipeline_program();

// Runs the built ravix_pipeline with `args` (no shell) in directory `cwd`
// (empty: the test's own) and waits for it.
ProgramOutput run_pipeline(const std::vector<std::string> &args, const std::string &cwd = "");

// A fresh empty directory for one test, removed by the caller.
std::string fresh_directory(const std::string &name);

// The lines of a text (a report, a table), without their line ends.
std::vector<std::string> lines_of(const std::string &text);

#endif
