/*
 * Takes a directory over for one run and holds it against others. The constructor checks that the
 * directory may be used, locks the marker file and only then deletes, so it removes nothing while
 * another run holds the lock. The lock lives in lock_fd_ until the destructor closes it; the
 * marker file stays and lets a later run recognise the directory. Staging directories are found
 * again by the prefix and suffix that name them.
 */
#include "output_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pipeline {

namespace fs = std::filesystem;

// Names listed here are both accepted as a run's own and deleted with all they contain, so
// whatever an added entry names is lost at the next run.
const std::vector<std::string> &own_output_names() {
  static const std::vector<std::string> names = {"report.md", "tools.log", "plots", "products", "monitor", "beams"};
  return names;
}

namespace {

std::string names_list() {
  std::string list;
  for (const std::string &n : own_output_names()) list += (list.empty() ? "" : ", ") + n;
  return list;
}

// True when every entry of `dir` is one of the names a run writes: the
// directory of a run made before runs marked their directory, or empty.
bool holds_only_own_outputs(const fs::path &dir) {
  const auto &own = own_output_names();
  for (const fs::directory_entry &entry : fs::directory_iterator(dir))
    if (std::find(own.begin(), own.end(), entry.path().filename().string()) == own.end()) return false;
  return true;
}

// A directory is free for a run when an earlier run marked it or it holds
// nothing but what a run writes.
void check_ours(const fs::path &dir, const fs::path &marker, bool replace_foreign) {
  if (replace_foreign || fs::exists(marker) || holds_only_own_outputs(dir)) return;
  throw std::runtime_error(dir.string() + " is not empty and holds no earlier output of ravix_pipeline: choose " +
                           "another directory, or add -f to replace its " + names_list());
}

int lock_marker(const fs::path &dir, const fs::path &marker) {
  // O_CLOEXEC keeps a program started with exec from inheriting the descriptor, and with it the
  // lock.
  const int fd = open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + marker.string() + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK)
    throw std::runtime_error("another ravix_pipeline is writing into " + dir.string() + " (it holds " +
                             marker.string() + ")");
  throw std::runtime_error("cannot lock " + marker.string() + ": " + std::strerror(error));
}

constexpr const char *kStagingPrefix = ".rank";
constexpr const char *kStagingSuffix = ".partial";

bool is_staging(const std::string &name) {
  return name.starts_with(kStagingPrefix) && name.ends_with(kStagingSuffix);
}

}  // namespace

std::string staging_directory(const std::string &dir, uint32_t rank) {
  const fs::path staging = fs::path(dir) / (kStagingPrefix + std::to_string(rank) + kStagingSuffix);
  fs::create_directories(dir);
  fs::remove_all(staging);
  fs::create_directory(staging);
  return staging.string();
}

OutputDirectory::OutputDirectory(const std::string &dir_name, bool replace_foreign) {
  const fs::path dir(dir_name);
  const fs::path marker = dir / kOutputMarker;
  if (fs::exists(dir) && !fs::is_directory(dir)) throw std::runtime_error(dir_name + " is not a directory");
  fs::create_directories(dir);
  // Must come before lock_marker, which creates the marker: with the marker in place any directory
  // would pass this check.
  check_ours(dir, marker, replace_foreign);
  lock_fd_ = lock_marker(dir, marker);
  std::vector<std::string> names = own_output_names();
  // Matches the staging directories of any rank, so those left by a killed run with more ranks go
  // as well. Removal waits until the iteration is over.
  for (const fs::directory_entry &entry : fs::directory_iterator(dir))
    if (is_staging(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  for (const std::string &name : names) {
    std::error_code ec;
    fs::remove_all(dir / name, ec);
    if (ec) {
      // The destructor does not run when a constructor throws, so the lock is released here by
      // hand.
      close(lock_fd_);
      throw std::runtime_error("cannot remove " + (dir / name).string() + ": " + ec.message());
    }
  }
}

OutputDirectory::~OutputDirectory() { close(lock_fd_); }

}  // namespace pipeline
