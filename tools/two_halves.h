// Work over a range split in two halves that run at once, one of them on a
// second thread: reading a whole file into fresh memory and adding it up are
// bound by one core's copying and page-fault rate, and a second core nearly
// halves them.
#pragma once

#include <cstddef>
#include <functional>

namespace ravix_tools {

// Calls work(begin, end) for [0, split) and [split, size), where split is
// the multiple of `granule` nearest the middle, and returns whether both
// calls returned true. Without a second thread both halves run here, one
// after the other.
bool in_two_halves(size_t size, size_t granule, const std::function<bool(size_t, size_t)>& work);

}  // namespace ravix_tools
