// Removal of unfinished output files when the program is ended by SIGINT,
// SIGTERM or SIGHUP (mpirun sends SIGTERM to the other ranks when one dies),
// so that an interrupted run leaves nothing behind.
#pragma once

#include <string>
#include <vector>

namespace ravix_tools {

// From now on, one of those signals first removes `path`, then ends the
// program as the signal would have. A signal that was ignored when the
// program started (nohup, background jobs) stays ignored.
void remove_on_signal(const std::string& path);
// The same for every path of `paths`; replaces an earlier path or list.
void remove_on_signal(const std::vector<std::string>& paths);

// The file is no longer to be removed (it was renamed into place or removed).
void keep_on_signal();

}  // namespace ravix_tools
