/*
 * Runs a program in a child process and hands back its exit status and all it wrote. The child
 * sends its two streams to hidden files in the working directory; the parent waits for it to end,
 * then reads and deletes them. Two runs in one directory must therefore not overlap. The other
 * functions prepare that directory and the data in it.
 */
#include "run_program.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

ProgramResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &directory, uint64_t address_space_limit) {
  // The child opens these paths after its chdir and the parent from its own directory, so
  // `directory` has to be absolute.
  const std::string out_path = directory + "/.stdout";
  const std::string err_path = directory + "/.stderr";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0 || !std::freopen(out_path.c_str(), "w", stdout) ||
        !std::freopen(err_path.c_str(), "w", stderr)) {
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or be written twice.
      _exit(127);
    }
    // Set after the fork, so the parent keeps its own limit; the child's limit survives execv.
    if (address_space_limit != 0) {
      const struct rlimit limit{address_space_limit, address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    // Under LeakSanitizer, ignore what fontconfig keeps until exit.
    setenv("LSAN_OPTIONS", RAVIX_LSAN_OPTIONS, 1);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  ProgramResult result;
  // A program killed by a signal has no exit status and gives -1.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return result;
}

std::string make_temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/graftel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_floats(const std::string &path, const std::vector<float> &values) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(float)));
}

std::string read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}
