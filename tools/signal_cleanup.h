// Removal of unfinished output files when the program is ended by SIGINT,
// SIGTERM or SIGHUP (mpirun sends SIGTERM to the other ranks when one dies),
// so that an interrupted run leaves nothing behind.
#pragma once

#include <functional>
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

// Runs `f` with those signals blocked in the calling thread; one that comes
// meanwhile waits until `f` returns. Around creating a file and registering
// it, so that no signal can leave it behind unregistered. Around a library's
// start that makes threads of its own (such as MPI_Init): those threads keep
// the signals blocked, so the signals reach the calling thread alone, and the
// removal never runs on another thread while this one creates and registers
// a file or replaces the list.
void with_cleanup_signals_blocked(const std::function<void()>& f);

}  // namespace ravix_tools
