#include "support/mpi_job.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The whole of a small file, or "" when it cannot be read (a process of
// /proc that ended meanwhile).
std::string read_if_there(const fs::path &path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

struct ProcessState {
  char state = 0;  // 'Z' once it has ended and waits to be reaped
  pid_t parent = -1;
};

// The state and parent of a process; parent -1 when it is gone.
ProcessState state_of(pid_t pid) {
  // "pid (comm) state ppid ...": comm may hold spaces, so read after its ')'.
  const std::string stat = read_if_there("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  ProcessState s;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &s.state, &s.parent) != 2)
    return {};
  return s;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (pid_t p = state_of(pid).parent; p > 1; p = state_of(p).parent)
    if (p == ancestor) return true;
  return false;
}

std::vector<pid_t> all_processes() {
  std::vector<pid_t> pids;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Descendants of this process that have not ended; those that have ended
// and were handed to it as orphans are reaped on the way.
std::vector<pid_t> running_descendants() {
  const pid_t self = getpid();
  std::vector<pid_t> running;
  for (const pid_t pid : all_processes()) {
    if (!descends_from(pid, self)) continue;
    const ProcessState s = state_of(pid);
    if (s.state == 'Z') {
      if (s.parent == self) waitpid(pid, nullptr, WNOHANG);
      continue;
    }
    if (s.parent != -1) running.push_back(pid);
  }
  return running;
}

}  // namespace

std::vector<std::string> mpirun_arguments(int ranks, const std::vector<std::string> &program_and_args) {
  // Ranks built with the leak checker skip what Open MPI keeps until exit:
  // its components stay loaded so that the suppressions can name them.
  std::vector<std::string> args{"-np", std::to_string(ranks), "--allow-run-as-root", "--oversubscribe",
                                "--mca", "mca_base_component_disable_dlclose", "1",
                                "-x", "LSAN_OPTIONS=" RAVIX_MPI_LSAN_OPTIONS};
  args.insert(args.end(), program_and_args.begin(), program_and_args.end());
  return args;
}

pid_t pid_of_rank(pid_t mpirun, int rank, const std::string &program) {
  // The kernel keeps the first 15 characters of a program's name.
  const std::string comm = fs::path(program).filename().string().substr(0, 15) + "\n";
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const pid_t pid : all_processes()) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    if (read_if_there(proc / "comm") != comm || !descends_from(pid, mpirun)) continue;
    const std::string env = read_if_there(proc / "environ");
    if (env.find(std::string(1, '\0') + wanted + '\0') != std::string::npos || env.rfind(wanted + '\0', 0) == 0)
      return pid;
  }
  return -1;
}

bool adopt_orphans() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<pid_t> processes_left_behind(std::chrono::milliseconds grace) {
  const auto end = std::chrono::steady_clock::now() + grace;
  std::vector<pid_t> running = running_descendants();
  while (!running.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    running = running_descendants();
  }
  return running;
}

std::string command_line_of(pid_t pid) {
  std::string text = read_if_there("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}
