// Where a path leads when it names a symbolic link, followed to the end of
// the chain even when the last target does not exist yet.
#pragma once

#include <string>

namespace ravix_tools {

// Gives in `target` the path that `path` leads to: `path` itself when it is
// not a symbolic link, otherwise the last link's target (relative targets
// taken from the directory of their link). False with errno set when a link
// cannot be read or the chain is too long (ELOOP).
bool follow_links(const std::string& path, std::string& target);

// The directory part of `path`: "." for a bare name, "/" for a name in the
// root directory.
std::string directory_of(const std::string& path);

}  // namespace ravix_tools
