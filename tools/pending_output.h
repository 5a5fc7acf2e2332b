// An output file that appears under its name only once it is complete.
//
// The data goes to a hidden temporary file in the destination's directory,
// which commit() renames over the destination. A run that fails before
// commit(), or that is ended by SIGINT, SIGTERM or SIGHUP, removes the
// temporary file and leaves any earlier file of that name untouched.
//
// A destination that is a symbolic link (even one whose target does not
// exist yet) is replaced at the link's final target, so the link stays. An
// existing destination that the user may not write is refused, as opening
// it would be. A replaced file keeps its mode, owner and group; when the
// user cannot give the new file those (a file of another user, or of a group
// the user is not in), the file is written in place instead, as it is for
// destinations that cannot be replaced at all (a device such as /dev/null,
// a FIFO).
#pragma once

#include <string>
#include <sys/stat.h>

#include "file_io.h"

namespace ravix_tools {

class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  // Opens the file that will become `path`. A new file gets mode 0640 less
  // the umask. False with errno set on failure.
  bool open(const std::string& path);

  int fd() const { return fd_.get(); }

  // Closes the file and puts it in place of the destination. False with
  // errno set on failure, in which case the destination is left as it was.
  bool commit();

 private:
  bool open_in_place(const std::string& destination);
  // `existing` is the stat of the file to be replaced, or null for a new one.
  bool open_temporary_beside(const std::string& destination, const struct stat* existing);
  void discard_temporary();

  UniqueFd fd_;
  std::string destination_;
  std::string temporary_;  // empty when writing in place
};

}  // namespace ravix_tools
