/*
 * Writes the text under a hidden name in the target's own folder, closes it, then renames it over
 * the target. Staying in one folder keeps the rename within one filesystem. The first step to fail
 * sets the message, skips the rename and has the hidden file removed.
 */
#include "atomic_text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pipeline {

namespace {

// Reads errno, so it must run before another call can change it.
std::string failure(const char *what, const std::string &path) {
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

// Writes all of `text` to `fd`, resuming after partial writes.
bool write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no reason given
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string partial_path_beside(const std::string &path) {
  const std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + ".partial")).string();
}

std::string write_text_atomically(const std::string &path, const std::string &text) {
  const std::string temporary = partial_path_beside(path);
  // O_TRUNC empties a partial file left by an interrupted run, whose hidden name is the same.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure("create", temporary);
  std::string error;
  if (!write_all(fd, text)) error = failure("write", path);
  // close() can be the first to report a failed write-back.
  if (::close(fd) != 0 && error.empty()) error = failure("close", path);
  // Until this rename succeeds, an earlier file at the path stays as it was.
  if (error.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) error = failure("rename into", path);
  if (!error.empty()) ::unlink(temporary.c_str());
  return error;
}

}  // namespace pipeline
