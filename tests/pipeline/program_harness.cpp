#include "program_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

extern char **environ;

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fresh_directory(const std::string &name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ravix_pipeline_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

ProgramOutput run_pipeline(const std::vector<std::string> &args, const std::string &cwd) {
  const std::string program = std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_pipeline";
  const std::string capture = fresh_directory("capture");
  const std::string out_path = capture + "/stdout";
  const std::string err_path = capture + "/stderr";

  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // Under LeakSanitizer, ignore what fontconfig keeps until exit (in the
  // pipeline and in the plotting programs it runs).
  std::string lsan = "LSAN_OPTIONS=" RAVIX_LSAN_OPTIONS;
  std::vector<char *> env{lsan.data()};
  for (char **e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("LSAN_OPTIONS=", 0) != 0) env.push_back(*e);
  env.push_back(nullptr);

  ProgramOutput result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_text(out_path);
  result.err = read_text(err_path);
  std::filesystem::remove_all(capture);
  return result;
}
