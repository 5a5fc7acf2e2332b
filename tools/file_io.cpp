/*
 * Each transfer loop advances by what the system call reports until the request is met, and
 * repeats a call that a signal interrupted. UniqueFd closes the descriptor it holds, with -1
 * meaning none, so a move empties its source.
 */
#include "file_io.h"

#include <cerrno>
#include <unistd.h>

namespace ravix_tools {

size_t read_fully(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    // Linux transfers at most about 2 GiB per call, so big files need a loop.
    const ssize_t got = ::read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero is end of file and leaves errno as it was; either way the bytes so far are counted.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t read_fully_at(int fd, void* data, size_t size, size_t offset) {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool write_fully(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      // A zero return sets no errno, which callers read for the reason.
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace ravix_tools
