// Runs a program as a user would, optionally under resource limits, and
// captures what it writes.
#ifndef RAVIX_TESTS_SUPPORT_LIMITED_RUN_H
#define RAVIX_TESTS_SUPPORT_LIMITED_RUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct Limits {
  rlim_t file_size = RLIM_INFINITY;     // bytes any one file may grow to; SIGXFSZ is ignored
  rlim_t address_space = RLIM_INFINITY;  // bytes of virtual memory
};

struct LimitedRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs program with args (no shell) in directory, or in the caller's own
// directory when that is empty, and waits for it; stdin is /dev/null,
// stdout and stderr go to files of the parent's temporary directory,
// outside the limits' reach.
// The program inherits the environment, with LSAN_OPTIONS set to the
// project's leak suppressions.
//   LimitedRun r = run_limited(program, {"-q", "obs"}, "");  // here
LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits = {});

// A program started as run_limited starts it, for tests that act while it
// runs; killed and reaped if still running when destroyed.
//   StartedRun server(program, {"-l", "127.0.0.1:0"}, "");
//   ... server.err_so_far() ...; kill(server.pid(), SIGINT);
//   LimitedRun r = server.wait(std::chrono::seconds(60));  // status -1: killed at the limit
class StartedRun {
 public:
  StartedRun(const std::string &program, const std::vector<std::string> &args, const std::string &directory,
             const Limits &limits = {});
  StartedRun(const StartedRun &) = delete;
  StartedRun &operator=(const StartedRun &) = delete;
  ~StartedRun();

  pid_t pid() const { return pid_; }
  // What it has written to stderr until now.
  std::string err_so_far() const;
  LimitedRun wait();
  // Waits at most `limit`, then kills it.
  LimitedRun wait(std::chrono::milliseconds limit);

 private:
  LimitedRun collect(int wait_status);

  std::string capture_;  // directory of its stdout and stderr files
  pid_t pid_ = -1;
};

std::string read_whole_file(const std::string &path);

// Names of the entries of a directory, sorted.
std::vector<std::string> directory_entries(const std::string &directory);

// Pages of a PDF (page objects) or PostScript file (%%Page: comments).
int count_pages(const std::string &path, const std::string &type);

#endif
