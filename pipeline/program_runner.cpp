/*
 * Finds a program by name and runs it as a child process with its output appended to a log. All
 * that allocates memory is prepared before the fork, so the child only changes directory,
 * redirects its output and executes. Failing to open the log, fork or start the program is
 * reported in the returned ProgramRun's error.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pipeline {

namespace {

namespace fs = std::filesystem;

// The regular-file test is needed because a directory can pass the execute check too.
bool executable(const fs::path &p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// Build-tree folders of the programs, relative to the pipeline's folder.
const char *const kBuildFolders[] = {".", "../tools", "../monitor"};

}  // namespace

std::string find_program(const std::string &name, const std::string &tools_dir) {
  // A given folder is final: there is no fallback that could pick up another copy.
  if (!tools_dir.empty()) {
    const fs::path p = fs::path(tools_dir) / name;
    return executable(p) ? p.string() : std::string();
  }
  std::error_code ec;
  // Linux's link to the running binary makes the search independent of the working directory.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  for (const char *folder : kBuildFolders) {
    const fs::path p = self.parent_path() / folder / name;
    if (executable(p)) return fs::weakly_canonical(p, ec).string();
  }
  return "";
}

ProgramRun run_program(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                       const std::string &log_path) {
  ProgramRun run;
  run.command = fs::path(program).filename().string();
  for (const std::string &a : args) run.command += " " + a;

  // The pointers borrow from program and args, which outlive the call; execv does not modify the
  // strings, hence the casts.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  // Close-on-exec drops this descriptor in the new program, but the dup2 copies do not inherit the
  // flag. A relative log path resolves against the parent's directory, as only the child calls
  // chdir.
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) {
    run.error = "cannot open " + log_path + ": " + std::strerror(errno);
    return run;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    run.error = std::string("fork: ") + std::strerror(errno);
    close(log);
    return run;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (chdir(cwd.c_str()) != 0 || dup2(log, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(log);
  int status = 0;
  // A signal handled in the parent can interrupt the wait, which is then resumed so that the child
  // is still reaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = std::string("waitpid: ") + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  else run.error = "killed by signal " + std::to_string(WTERMSIG(status));
  if (run.exit_status == 127) run.error = "could not be started (exit status 127)";
  return run;
}

}  // namespace pipeline
