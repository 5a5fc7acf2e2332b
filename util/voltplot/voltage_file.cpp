#include "voltage_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

bool report_errno(const char *what, const std::string &path) {
  fprintf(stderr, "ERROR: %s %s: %s\n", what, path.c_str(), strerror(errno));
  return false;
}

}  // namespace

bool read_voltage_file(const std::string &path, std::vector<int8_t> &bytes) {
  const FileDescriptor file{open(path.c_str(), O_RDONLY)};
  if (file.fd < 0) return report_errno("cannot open", path);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return report_errno("cannot stat", path);
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "ERROR: %s is not a regular file\n", path.c_str());
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  // read() moves at most about 2 GiB per call, so large captures take several.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return report_errno("cannot read", path);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (done != bytes.size()) {
    fprintf(stderr, "ERROR: short read of %s: %zu of %zu bytes\n", path.c_str(), done, bytes.size());
    return false;
  }
  return true;
}
