/*
 * Loops over pread and pwrite until the whole range is transferred, moving pointer and offset on
 * after each partial transfer; the descriptor's own file position is neither used nor changed.
 */
#include "io_at.h"

#include <unistd.h>

#include <cerrno>

namespace ravix_cornerturn {

bool read_at(int fd, void* data, int64_t size, int64_t offset) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, at, static_cast<size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file sets no errno, so an older value is cleared here.
      if (n == 0) errno = 0;
      return false;
    }
    at += n;
    size -= n;
    offset += n;
  }
  return true;
}

bool write_at(int fd, const void* data, int64_t size, int64_t offset) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, at, static_cast<size_t>(size), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    at += n;
    size -= n;
    offset += n;
  }
  return true;
}

}  // namespace ravix_cornerturn
