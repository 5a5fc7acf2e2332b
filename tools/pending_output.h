// An output file that appears under its name only once it is complete.
//
// The data goes to a hidden temporary file in the destination's directory,
// which commit() renames over the destination. A run that fails before
// commit() removes the temporary file and leaves any earlier file of that
// name untouched. Destinations that are not regular files (a device such as
// /dev/null, a FIFO) cannot be replaced and are written in place.
#pragma once

#include <string>

#include "file_io.h"

namespace ravix_tools {

class PendingOutput {
 public:
  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  // Opens the file that will become `path`. A new file gets mode 0640 less
  // the umask; an existing regular file keeps its mode. False with errno set
  // on failure.
  bool open(const std::string& path);

  int fd() const { return fd_.get(); }

  // Closes the file and puts it in place of the destination. False with
  // errno set on failure, in which case the destination is left as it was.
  bool commit();

 private:
  bool open_temporary_beside(const std::string& destination);

  UniqueFd fd_;
  std::string destination_;
  std::string temporary_;  // empty when writing in place
};

}  // namespace ravix_tools
