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

namespace {

std::string capture_path(const char *stream) {
  return (std::filesystem::temp_directory_path() / ("limited-run-" + std::to_string(getpid()) + "." + stream))
      .string();
}

void redirect(const std::string &path, int fd, int flags) {
  const int file = open(path.c_str(), flags, 0644);
  if (file < 0 || dup2(file, fd) < 0) _exit(127);
  close(file);
}

}  // namespace

LimitedRun run_limited(const std::string &program, const std::vector<std::string> &args,
                       const std::string &directory, const Limits &limits) {
  const std::string out_path = capture_path("out"), err_path = capture_path("err");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Nothing to read: a run never waits on the terminal of whoever started the tests.
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    redirect(out_path, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(err_path, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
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
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  LimitedRun run;
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  run.out = read_whole_file(out_path);
  run.err = read_whole_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return run;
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
