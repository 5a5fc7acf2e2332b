/*
 * Moves whole byte ranges to and from files, looping until the last byte is done or a call fails.
 * Reads report through a string, while the writing side fills the caller's error buffer through
 * set_error; create_with_header builds on ravix_write_all and leaves the descriptor just after the
 * header, ready for data.
 */
#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ravix_formats.h"

namespace ravix_formats {

bool read_at(int fd, void* out, size_t bytes, uint64_t offset, std::string* problem) {
  auto* p = static_cast<char*>(out);
  while (bytes > 0) {
    // pread takes its own offset and leaves the descriptor's position alone. A short read is no
    // error: the loop asks for the rest.
    const ssize_t n = pread(fd, p, bytes, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      *problem = "file ends at byte " + std::to_string(offset) + ", before the data it announced";
      return false;
    }
    p += n;
    bytes -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

int create_with_header(const char* path, const void* header, size_t bytes, char* error) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_error(error, path, std::strerror(errno));
    return -1;
  }
  if (ravix_write_all(fd, header, bytes, path, error) != 0) {
    // Plain close, so that the message of the failed write stays in error.
    close(fd);
    return -1;
  }
  return fd;
}

void set_error(char* error, const char* path, const std::string& text) {
  // The buffer must hold RAVIX_FORMAT_ERROR_BYTES; longer text is cut and still terminated.
  std::snprintf(error, RAVIX_FORMAT_ERROR_BYTES, "%s: %s", path, text.c_str());
}

}  // namespace ravix_formats

extern "C" int ravix_write_all(int fd, const void* data, size_t bytes, const char* path, char* error) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop could spin forever.
    if (n <= 0) {
      ravix_formats::set_error(error, path, std::string("write failed: ") + (n < 0 ? std::strerror(errno) : "no progress"));
      return -1;
    }
    p += n;
    bytes -= size_t(n);
  }
  return 0;
}

extern "C" int ravix_file_close(int fd, const char* path, char* error) {
  if (close(fd) != 0) {
    ravix_formats::set_error(error, path, std::string("close failed: ") + std::strerror(errno));
    return -1;
  }
  return 0;
}
