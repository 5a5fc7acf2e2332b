// Removal of the unfinished output files of a rank when SIGINT, SIGTERM or
// SIGHUP ends it (mpirun sends SIGTERM to the other ranks when one dies), so
// that a stopped run leaves no temporary file behind.
#pragma once

#include <string>
#include <vector>

namespace ravix_cornerturn {

// From now on one of those signals first removes every path of `paths`, then
// ends the process as the signal would have. Replaces an earlier list.
void remove_on_signal(const std::vector<std::string>& paths);

// Nothing is to be removed any more.
void keep_on_signal();

}  // namespace ravix_cornerturn
