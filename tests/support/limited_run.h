// The one way tests start a program: as a user's shell would start it,
// optionally under resource limits, another umask or another user, with what
// it writes captured.
#ifndef RAVIX_TESTS_SUPPORT_LIMITED_RUN_H
#define RAVIX_TESTS_SUPPORT_LIMITED_RUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct Limits {
  rlim_t file_size = RLIM_INFINITY;      // bytes any one file may grow to, the captured output too
  rlim_t address_space = RLIM_INFINITY;  // bytes of virtual memory
  // A write past file_size then fails with EFBIG, which is how a full disk
  // looks to the program. False leaves SIGXFSZ's default action (the program
  // ends), for tests of programs that must ignore the signal themselves.
  bool ignore_file_size_signal = true;
};

struct RunOptions {
  std::string directory;  // where it runs; empty: the caller's own directory
  Limits limits;
  mode_t umask = 022;
  // Runs it as this user, with the same number as its only group (needs root).
  std::optional<uid_t> user;
};

struct LimitedRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it; 0 when it exited
  std::string out, err;
};

// Runs program with args (no shell) and waits for it. Standard input is
// /dev/null; standard output and error go to files of a capture directory of
// the caller's. Every signal has its default action and none is blocked,
// whatever the test runner inherited (a shell starting tests in the
// background ignores SIGINT). The environment is the caller's, with
// LSAN_OPTIONS set to the project's leak suppressions.
//   RunOptions options;
//   options.umask = 077;
//   LimitedRun r = run_limited(program, {"-q", "obs"}, options);
LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const RunOptions &options = {});
// The same, for the common case of a directory and limits only.
LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits = {});

// A program started as run_limited starts it, for tests that act while it
// runs; killed and reaped if still running when destroyed.
//   StartedRun server(program, {"-l", "127.0.0.1:0"}, "");
//   ... server.err_so_far() ...; server.send(SIGINT);
//   LimitedRun r = server.wait(std::chrono::seconds(60));  // status -1: killed at the limit
class StartedRun {
 public:
  StartedRun(const std::string &program, const std::vector<std::string> &args, const RunOptions &options);
  StartedRun(const std::string &program, const std::vector<std::string> &args, const std::string &directory,
             const Limits &limits = {});
  StartedRun(const StartedRun &) = delete;
  StartedRun &operator=(const StartedRun &) = delete;
  ~StartedRun();

  pid_t pid() const { return pid_; }
  // What it has written to stderr until now.
  std::string err_so_far() const;
  // Sends it a signal; false once it has ended.
  bool send(int signal);
  // Whether it has ended, without waiting.
  bool ended();
  LimitedRun wait();
  // Waits at most `limit`, then kills it.
  LimitedRun wait(std::chrono::milliseconds limit);

 private:
  LimitedRun collect(int wait_status);

  std::string capture_;  // directory of its stdout and stderr files
  pid_t pid_ = -1;
  std::optional<int> wait_status_;  // once reaped
};

std::string read_whole_file(const std::string &path);

// Names of the entries of a directory, sorted.
std::vector<std::string> directory_entries(const std::string &directory);

// Pages of a PDF (page objects) or PostScript file (%%Page: comments).
int count_pages(const std::string &path, const std::string &type);

#endif
