/*
 * Starts a program with fork and exec, its input from /dev/null and its output and errors going to
 * two files of a fresh directory, and turns its wait status and those files into a LimitedRun. A
 * StartedRun owns the child and the directory. Everything that allocates is prepared before fork;
 * the child then only redirects, resets and execs. Once the child is reaped through ended() or
 * wait(), wait_status_ holds its status, and from then on pid_ is neither waited for nor
 * signalled.
 */
#include "support/limited_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

std::string capture_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "limited-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a capture directory");
  return pattern;
}

// The pointers refer into `strings`, which must outlive them and stay unchanged. The closing null
// is how execve finds the end: two strings give three pointers.
std::vector<char *> null_terminated(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The caller's environment with the project's leak options in place of its own.
std::vector<std::string> program_environment() {
  const std::string leak_options = "LSAN_OPTIONS=";
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind(leak_options, 0) != 0) env.emplace_back(*e);
  env.push_back(leak_options + RAVIX_LSAN_OPTIONS);
  return env;
}

// Everything the child needs, made before fork: between fork and exec a
// child of a threaded test may only make async-signal-safe calls.
struct Launch {
  std::vector<std::string> argv_strings, env_strings;
  std::vector<char *> argv, envp;
  std::string out, err;
};

// Any failure ends the child with 127, the same status as a failed exec. The mode counts only when
// flags hold O_CREAT.
void redirect(const char *path, int fd, int flags) {
  const int file = open(path, flags, 0644);
  if (file < 0 || dup2(file, fd) < 0) _exit(127);
  close(file);
}

// Ignored signals and the blocked mask survive execve, so both are reset here. SIGXFSZ comes last
// because the loop would undo it.
void reset_signals(bool ignore_file_size_signal) {
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);  // SIGKILL and SIGSTOP just refuse
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (ignore_file_size_signal) signal(SIGXFSZ, SIG_IGN);
}

// The capture files are opened before chdir, umask and the change of user, so none of these
// affects how they are found or created.
[[noreturn]] void exec_child(Launch &launch, const RunOptions &options) {
  // Nothing to read: a run never waits on the terminal of whoever started the tests.
  redirect("/dev/null", STDIN_FILENO, O_RDONLY);
  redirect(launch.out.c_str(), STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  redirect(launch.err.c_str(), STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
  umask(options.umask);
  reset_signals(options.limits.ignore_file_size_signal);
  const rlimit fsize{options.limits.file_size, options.limits.file_size};
  const rlimit as{options.limits.address_space, options.limits.address_space};
  // Soft and hard limits are set alike, so an unprivileged program cannot raise them again.
  if (setrlimit(RLIMIT_FSIZE, &fsize) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
  if (options.user) {
    const uid_t id = *options.user;
    // setuid comes last: it gives up the privilege that setgroups and setgid need.
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(126);
  }
  // There is no PATH search, and a relative program path is resolved after the chdir above. execve
  // returns only on failure.
  execve(launch.argv[0], launch.argv.data(), launch.envp.data());
  _exit(127);
}

RunOptions in_directory(const std::string &directory, const Limits &limits) {
  RunOptions options;
  options.directory = directory;
  options.limits = limits;
  return options;
}

}  // namespace

StartedRun::StartedRun(const std::string &program, const std::vector<std::string> &args, const RunOptions &options)
    : capture_(capture_directory()) {
  Launch launch;
  launch.argv_strings = {program};
  launch.argv_strings.insert(launch.argv_strings.end(), args.begin(), args.end());
  launch.env_strings = program_environment();
  launch.argv = null_terminated(launch.argv_strings);
  launch.envp = null_terminated(launch.env_strings);
  launch.out = capture_ + "/out";
  launch.err = capture_ + "/err";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) exec_child(launch, options);
}

StartedRun::StartedRun(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits)
    : StartedRun(program, args, in_directory(directory, limits)) {}

// Without a recorded status the child is unreaped, so pid_ cannot have passed to another process.
// Waiting after the kill leaves no zombie.
StartedRun::~StartedRun() {
  if (!wait_status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(capture_);
}

std::string StartedRun::err_so_far() const { return read_whole_file(capture_ + "/err"); }

bool StartedRun::send(int signal) { return !ended() && kill(pid_, signal) == 0; }

// WNOHANG gives 0 while the child runs. The status is kept because a child can be reaped only
// once.
bool StartedRun::ended() {
  int wait_status = 0;
  if (!wait_status_ && waitpid(pid_, &wait_status, WNOHANG) == pid_) wait_status_ = wait_status;
  return wait_status_.has_value();
}

// Exit 3 gives status 3 and signal 0; death by SIGTERM gives status -1 and signal SIGTERM.
LimitedRun StartedRun::collect(int wait_status) {
  wait_status_ = wait_status;
  LimitedRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  run.out = read_whole_file(capture_ + "/out");
  run.err = read_whole_file(capture_ + "/err");
  return run;
}

// Uses the status ended() may already have recorded, so it can be called again.
LimitedRun StartedRun::wait() {
  int wait_status = 0;
  if (!wait_status_) waitpid(pid_, &wait_status, 0);
  return collect(wait_status_.value_or(wait_status));
}

// Polls every 20 ms. A child that ends just before the kill is still unreaped, so its own status
// is returned.
LimitedRun StartedRun::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return wait();
}

LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const RunOptions &options) {
  return StartedRun(program, args, options).wait();
}

LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits) {
  return StartedRun(program, args, directory, limits).wait();
}

// A file that cannot be opened reads as "".
std::string read_whole_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> directory_entries(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Any type but "pdf" is counted as PostScript.
int count_pages(const std::string &path, const std::string &type) {
  const std::string text = read_whole_file(path);
  // "/Type /Page" but not "/Type /Pages"; PostScript names each page.
  const std::regex page(type == "pdf" ? "/Type\\s*/Page(?![s])" : "\n%%Page:");
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}
