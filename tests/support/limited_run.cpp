#include "support/limited_run.h"

#include <fcntl.h>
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
#include <thread>

namespace {

void redirect(const std::string &path, int fd, int flags) {
  const int file = open(path.c_str(), flags, 0644);
  if (file < 0 || dup2(file, fd) < 0) _exit(127);
  close(file);
}

std::string capture_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "limited-run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a capture directory");
  return pattern;
}

[[noreturn]] void exec_limited(const std::string &program, const std::vector<std::string> &args,
                               const std::string &directory, const Limits &limits, const std::string &capture) {
  // Nothing to read: a run never waits on the terminal of whoever started the tests.
  redirect("/dev/null", STDIN_FILENO, O_RDONLY);
  redirect(capture + "/out", STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  redirect(capture + "/err", STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
  // Under LeakSanitizer, ignore what fontconfig keeps until exit.
  setenv("LSAN_OPTIONS", RAVIX_LSAN_OPTIONS, 1);
  // A write beyond the limit then fails with EFBIG instead of killing
  // the program, which is how a full disk looks to it.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit fsize{limits.file_size, limits.file_size}, as{limits.address_space, limits.address_space};
  if (setrlimit(RLIMIT_FSIZE, &fsize) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(127);
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

StartedRun::StartedRun(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits)
    : capture_(capture_directory()) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) exec_limited(program, args, directory, limits, capture_);
}

StartedRun::~StartedRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(capture_);
}

std::string StartedRun::err_so_far() const { return read_whole_file(capture_ + "/err"); }

LimitedRun StartedRun::collect(int wait_status) {
  pid_ = -1;
  LimitedRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.out = read_whole_file(capture_ + "/out");
  run.err = read_whole_file(capture_ + "/err");
  return run;
}

LimitedRun StartedRun::wait() {
  int wait_status = 0;
  waitpid(pid_, &wait_status, 0);
  return collect(wait_status);
}

LimitedRun StartedRun::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      return collect(SIGKILL);  // reported as not having exited
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return collect(wait_status);
}

LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits) {
  return StartedRun(program, args, directory, limits).wait();
}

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

int count_pages(const std::string &path, const std::string &type) {
  const std::string text = read_whole_file(path);
  // "/Type /Page" but not "/Type /Pages"; PostScript names each page.
  const std::regex page(type == "pdf" ? "/Type\\s*/Page(?![s])" : "\n%%Page:");
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}
