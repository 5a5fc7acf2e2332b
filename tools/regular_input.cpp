/*
 * Asks stat for the size by path without opening the file, following symbolic links, so a link to
 * a regular file is accepted.
 */
#include "regular_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace ravix_tools {

bool regular_input_size(const std::string& path, long long& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "ERROR: failed to stat file [%s]: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "ERROR: input file [%s] is not a regular file: its size cannot be known before reading it\n",
                 path.c_str());
    return false;
  }
  // Set only after both checks, so a failure leaves the caller's value untouched.
  size = st.st_size;
  return true;
}

}  // namespace ravix_tools
