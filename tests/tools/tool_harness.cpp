#include "tool_harness.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tools_test {

StartedTool start_tool(const std::string& program, const std::vector<std::string>& args, RunOptions options) {
  // Output goes through files, not pipes, so a long listing cannot block.
  char out_name[] = "/tmp/ravix_tool_out_XXXXXX";
  char err_name[] = "/tmp/ravix_tool_err_XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot create capture files");

  const std::string binary = std::string(RAVIX_BUILD_DIR) + "/tools/" + program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    umask(options.umask);
    // A shell that starts the tests in the background ignores SIGINT; the
    // programs must see the signals as a user's shell would deliver them.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    if (options.max_file_bytes >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.max_file_bytes), static_cast<rlim_t>(options.max_file_bytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.max_address_space >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.max_address_space),
                         static_cast<rlim_t>(options.max_address_space)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(126);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  if (pid < 0) throw std::runtime_error("cannot fork");
  return StartedTool{pid, out_name, err_name};
}

RunResult wait_for(const StartedTool& started) {
  int status = 0;
  waitpid(started.pid, &status, 0);

  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = read_file(started.out_name);
  result.err = read_file(started.err_name);
  unlink(started.out_name.c_str());
  unlink(started.err_name.c_str());
  return result;
}

RunResult run_tool(const std::string& program, const std::vector<std::string>& args, RunOptions options) {
  return wait_for(start_tool(program, args, options));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  std::vector<float> values(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(values.size() * sizeof(float)),
            reinterpret_cast<char*>(values.data()));
  return values;
}

void write_floats(const std::filesystem::path& path, const std::vector<float>& values) {
  write_file(path, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
}

mode_t permission_bits(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  return st.st_mode & 07777;
}

std::vector<float> counting_floats(size_t count, float first) {
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = first + static_cast<float>(i);
  return values;
}

void ScratchDirTest::SetUp() {
  char name[] = "/tmp/ravix_tools_test_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir_ = name;
}

void ScratchDirTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

long long ScratchDirTest::unprivileged_user() {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) return -1;
  if (lchown(dir_.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("cannot hand over " + dir_.string());
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("cannot hand over " + entry.path().string());
    }
  }
  return kNobody;
}

std::vector<std::string> ScratchDirTest::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tools_test
