#include "pending_output.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "link_target.h"
#include "signal_cleanup.h"

namespace ravix_tools {
namespace {

constexpr mode_t kNewFileMode = 0640;

// Gives the new file the owner, group and mode of the one it replaces. The
// mode comes last: changing the owner clears set-user-ID and set-group-ID.
bool take_attributes_of(int fd, const struct stat& existing) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) &&
      ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, existing.st_mode & 07777) == 0;
}

}  // namespace

PendingOutput::~PendingOutput() {
  if (!temporary_.empty()) discard_temporary();
}

bool PendingOutput::open(const std::string& path) {
  // Past a file size limit a write should fail with EFBIG and be reported,
  // not kill the process with SIGXFSZ and leave the temporary file behind.
  std::signal(SIGXFSZ, SIG_IGN);

  std::string destination;
  if (!follow_links(path, destination)) return false;
  struct stat existing {};
  if (::stat(destination.c_str(), &existing) != 0) {
    if (errno != ENOENT) return false;
    return open_temporary_beside(destination, nullptr);
  }
  if (!S_ISREG(existing.st_mode)) return open_in_place(destination);
  // A rename would need write permission on the directory only; whether the
  // user may write this output is for the file's own permission to say.
  if (::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) != 0) return false;
  return open_temporary_beside(destination, &existing);
}

bool PendingOutput::open_in_place(const std::string& destination) {
  fd_ = UniqueFd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
  return fd_.valid();
}

bool PendingOutput::open_temporary_beside(const std::string& destination, const struct stat* existing) {
  const std::string stem =
      directory_of(destination) + "/.ravix_partial." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = stem + std::to_string(attempt);
    // Registered before it exists, so that no signal can come between its
    // creation and its registration.
    remove_on_signal(candidate);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
      const int error = errno;
      keep_on_signal();
      errno = error;
      if (errno != EEXIST) return false;
      continue;
    }
    fd_ = UniqueFd(fd);
    destination_ = destination;
    temporary_ = candidate;
    if (existing == nullptr || take_attributes_of(fd, *existing)) return true;
    if (errno != EPERM) return false;
    // Only root may give a file away, and a user may give it only to his own
    // groups: writing in place is the one way to keep the owner and group.
    discard_temporary();
    return open_in_place(destination);
  }
  return false;
}

void PendingOutput::discard_temporary() {
  fd_ = UniqueFd();
  ::unlink(temporary_.c_str());
  keep_on_signal();
  temporary_.clear();
}

bool PendingOutput::commit() {
  // close() can be the first call to see a failed write-back (NFS, quotas).
  const int fd = fd_.release();
  if (::close(fd) != 0) return false;
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return false;
  keep_on_signal();
  temporary_.clear();
  return true;
}

}  // namespace ravix_tools
