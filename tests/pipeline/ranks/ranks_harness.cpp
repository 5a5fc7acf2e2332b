#include "ranks_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace ranks_test {

namespace fs = std::filesystem;

std::vector<std::string> with_output(std::vector<std::string> args, const std::string &dir) {
  args.insert(args.end(), {"-o", dir});
  return args;
}

std::vector<std::string> pipeline_on_ranks(int ranks, const std::vector<std::string> &args) {
  std::vector<std::string> program_and_args{pipeline_program()};
  program_and_args.insert(program_and_args.end(), args.begin(), args.end());
  return mpirun_arguments(ranks, program_and_args);
}

LimitedRun run_on_ranks(int ranks, const std::vector<std::string> &args) {
  return run_limited(mpiexec(), pipeline_on_ranks(ranks, args), "");
}

namespace {

// Every file and directory below `dir`, hidden ones too, relative to it.
std::set<std::string> entries_below(const std::string &dir) {
  std::set<std::string> entries;
  for (const auto &e : fs::recursive_directory_iterator(dir)) entries.insert(fs::relative(e.path(), dir).string());
  return entries;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// Whether a line says that `ranks` ranks ran: "Ranks: N", maybe followed by
// more words.
bool says_ranks(const std::string &line, int ranks) {
  const std::string head = "Ranks: " + std::to_string(ranks);
  return line.rfind(head, 0) == 0 && (line.size() == head.size() || !std::isdigit(line[head.size()]));
}

}  // namespace

std::string without_stage_times(const std::string &report) {
  std::vector<std::string> kept;
  bool in_stage_times = false;
  for (const std::string &line : lines_of(report)) {
    if (line.rfind("## ", 0) == 0) in_stage_times = line == "## Stage times";
    if (!(in_stage_times && line.rfind("|", 0) == 0)) kept.push_back(line);
  }
  return joined(kept);
}

std::string without_packets(const std::string &report) {
  std::vector<std::string> kept;
  bool in_packets = false;
  for (const std::string &line : lines_of(report)) {
    if (line.rfind("## ", 0) == 0) in_packets = line == "## Packets";
    if (!in_packets && line.rfind("| packets |", 0) != 0) kept.push_back(line);
  }
  return joined(kept);
}

void expect_same_output(const std::string &one_process, const std::string &on_ranks, int ranks) {
  const std::set<std::string> entries = entries_below(one_process);
  ASSERT_GT(entries.size(), 30u) << "the one-process run wrote too little to compare";
  EXPECT_EQ(entries_below(on_ranks), entries);
  for (const std::string &entry : entries) {
    const fs::path a = fs::path(one_process) / entry, b = fs::path(on_ranks) / entry;
    if (entry == "report.md" || !fs::is_regular_file(a) || !fs::is_regular_file(b)) continue;
    EXPECT_TRUE(read_whole_file(a) == read_whole_file(b)) << entry << " differs";
  }

  // The report over ranks: the one-process report's lines, the stage times
  // aside, and with more than one rank one paragraph more, a line that says
  // how many ranks ran. Each rank's channels travel as a stream of their
  // own, of fewer channels in more packets, so the packet counts differ;
  // no packet may be lost, as none was by one process.
  const std::string single_report = read_whole_file(one_process + "/report.md");
  const std::string ranks_report = read_whole_file(on_ranks + "/report.md");
  std::vector<std::string> ranks_lines = lines_of(without_packets(without_stage_times(ranks_report)));
  const auto said = std::find_if(ranks_lines.begin(), ranks_lines.end(),
                                 [](const std::string &line) { return line.rfind("Ranks:", 0) == 0; });
  if (ranks == 1) {
    EXPECT_TRUE(said == ranks_lines.end()) << *said;
  } else {
    ASSERT_TRUE(said != ranks_lines.end()) << "no line says how many ranks ran";
    EXPECT_TRUE(says_ranks(*said, ranks)) << *said;
    // The line stands as a paragraph of its own: the blank line after it goes too.
    ranks_lines.erase(said, said + 1 + (said + 1 != ranks_lines.end() && said[1].empty()));
    EXPECT_THAT(ranks_report, ::testing::HasSubstr("The channels travelled as " + std::to_string(ranks) + " streams"));
  }
  EXPECT_EQ(joined(ranks_lines), without_packets(without_stage_times(single_report)));
  EXPECT_THAT(ranks_report, ::testing::ContainsRegex("\\| lost \\| 0 \\|"));
}

std::vector<std::string> final_products(const std::string &dir) {
  std::vector<std::string> found;
  if (fs::exists(fs::path(dir) / "report.md")) found.push_back("report.md");
  for (const char *sub : {"plots", "products", "monitor", "beams"}) {
    const fs::path folder = fs::path(dir) / sub;
    if (!fs::is_directory(folder)) continue;
    for (const auto &e : fs::recursive_directory_iterator(folder))
      if (!e.is_directory()) found.push_back(fs::relative(e.path(), dir).string());
  }
  return found;
}

void expect_no_process_left() {
  for (const pid_t pid : processes_left_behind(std::chrono::seconds(2))) {
    ADD_FAILURE() << "still running after the job: " << pid << " " << command_line_of(pid);
    kill(pid, SIGKILL);
  }
}

namespace {

// A UDP socket bound to `port` of loopback (0: any free one); -1 when taken.
int bound_socket(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

int free_udp_ports(int count) {
  // A port the system hands out, and the ones after it when they are free
  // too. They are released before the program binds them: another process
  // could take one meanwhile, which the system's choice of ports makes rare.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::vector<int> sockets{bound_socket(0)};
    if (sockets[0] < 0) return 0;
    const int first = port_of(sockets[0]);
    while (static_cast<int>(sockets.size()) < count && first + static_cast<int>(sockets.size()) <= 65535) {
      const int fd = bound_socket(first + static_cast<int>(sockets.size()));
      if (fd < 0) break;
      sockets.push_back(fd);
    }
    const bool all = static_cast<int>(sockets.size()) == count;
    for (const int fd : sockets) close(fd);
    if (all) return first;
  }
  return 0;
}

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ranks_test
