// Dump of raw bytes to "packet.raw" in the current directory, read-only for
// owner and group so that a dump is not edited by accident.
#include "ravix_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" void dump_packet(const char *bytes, unsigned length) {
  const char *const path = "packet.raw";
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0440);
  if (fd < 0) {
    fprintf(stderr, "could not open %s for writing: %s\n", path, strerror(errno));
    return;
  }
  const ssize_t written = write(fd, bytes, length);
  if (written < 0)
    fprintf(stderr, "could not write %s: %s\n", path, strerror(errno));
  else if (static_cast<size_t>(written) != length)
    fprintf(stderr, "wrote only %zd of %u bytes to %s\n", written, length, path);
  close(fd);
}
