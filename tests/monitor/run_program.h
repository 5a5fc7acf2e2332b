// Runs a program in a given directory and captures what it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

// A non-zero address_space_limit (bytes) caps the program's virtual memory,
// so that its allocations fail as on a machine short of memory.
ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &directory, uint64_t address_space_limit = 0);

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

void write_floats(const std::string &path, const std::vector<float> &values);
std::string read_file(const std::string &path);
