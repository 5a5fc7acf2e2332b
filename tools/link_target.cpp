#include "link_target.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ravix_tools {
namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinks = 40;

}  // namespace

std::string directory_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool follow_links(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Not a link (or nothing there yet): this is where the data goes.
      target = current;
      return true;
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) == text.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(text.data(), static_cast<size_t>(length));
    current = !next.empty() && next.front() == '/' ? next : directory_of(current) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

}  // namespace ravix_tools
