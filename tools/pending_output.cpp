#include "pending_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravix_tools {
namespace {

constexpr mode_t kNewFileMode = 0640;

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Resolves symbolic links so that replacing the file keeps the link itself.
bool resolve(const std::string& path, std::string& resolved) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  resolved = real;
  std::free(real);
  return true;
}

}  // namespace

PendingOutput::~PendingOutput() {
  if (!temporary_.empty()) {
    fd_ = UniqueFd();
    ::unlink(temporary_.c_str());
  }
}

bool PendingOutput::open(const std::string& path) {
  // Past a file size limit a write should fail with EFBIG and be reported,
  // not kill the process with SIGXFSZ and leave the temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
      return fd_.valid();
    }
    std::string destination;
    if (!resolve(path, destination) || !open_temporary_beside(destination)) return false;
    if (::fchmod(fd_.get(), existing.st_mode & 07777) != 0) return false;
    return true;
  }
  if (errno != ENOENT) return false;
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0) {
    // A dangling symbolic link: creating through it makes its target.
    fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
    return fd_.valid();
  }
  return open_temporary_beside(path);
}

bool PendingOutput::open_temporary_beside(const std::string& destination) {
  const std::string stem =
      directory_of(destination) + "/.ravix_partial." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = stem + std::to_string(attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      destination_ = destination;
      temporary_ = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PendingOutput::commit() {
  // close() can be the first call to see a failed write-back (NFS, quotas).
  const int fd = fd_.release();
  if (::close(fd) != 0) return false;
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

}  // namespace ravix_tools
