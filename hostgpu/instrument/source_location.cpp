#include "instrument/source_location.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "instrument/loaded_objects.h"

extern char** environ;

namespace ravix_host::instrument {
namespace {

// Standard output of `argv`, or empty when it cannot be run.
std::string output_of(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
  std::vector<char*> args;
  // These pointers borrow the strings in `argv`, which must stay alive and unchanged until the
  // spawn call returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the read loop: read() reports the end only
  // when no writer is left, so the loop would otherwise hang.
  close(fds[1]);
  std::string out;
  if (spawned == 0) {
    char buf[4096];
    // The pipe is drained before waitpid(); a child with more output than the pipe holds would
    // block while writing and never exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    int status;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

// "file:line:column" (the file may hold colons).
SourceLocation parse(const std::string& function, const std::string& where) {
  SourceLocation loc;
  loc.function = function;
  size_t column = where.rfind(':');
  size_t line = column == std::string::npos ? column : where.rfind(':', column - 1);
  if (line == std::string::npos) {
    loc.file = where;
    return loc;
  }
  loc.file = where.substr(0, line);
  loc.line = static_cast<unsigned>(std::strtoul(where.c_str() + line + 1, nullptr, 10));
  return loc;
}

}  // namespace

std::vector<SourceLocation> locate(const std::vector<uintptr_t>& pcs) {
  std::vector<SourceLocation> out(pcs.size(), SourceLocation{"??", "??", 0});
  std::map<std::string, std::vector<std::pair<size_t, uintptr_t>>> by_file;  // index and file address
  for (size_t i = 0; i < pcs.size(); ++i) {
    std::string file;
    uintptr_t address;
    if (object_address(pcs[i], &file, &address)) by_file[file].emplace_back(i, address);
  }
  for (const auto& [file, entries] : by_file) {
    std::vector<std::string> argv{"llvm-symbolizer-16", "--obj=" + file};
    for (const auto& e : entries) {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(e.second));
      argv.push_back(hex);
    }
    // One block of lines per address, blank-line separated: pairs of
    // function and location, innermost inlined frame first.
    std::istringstream text(output_of(argv));
    std::string function, where, rest;
    for (const auto& e : entries) {
      if (!std::getline(text, function) || !std::getline(text, where)) break;
      out[e.first] = parse(function, where);
      // Skips the outer frames up to the blank line, so that the next address starts at its own
      // block.
      while (std::getline(text, rest) && !rest.empty()) {
      }
    }
  }
  return out;
}

}  // namespace ravix_host::instrument
