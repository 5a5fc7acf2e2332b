// Work over a range cut into pieces that two threads take in turn from a
// shared counter: reading a whole file into fresh memory and adding it up
// are bound by one core's copying and page-fault rate, and a second core
// nearly halves them. Taking pieces as they come, rather than a fixed half
// each, keeps both threads busy to the end when one of them is slowed down
// (by another program on its core, or by a page fault that waits).
#pragma once

#include <cstddef>
#include <functional>

namespace ravix_tools {

// Calls work(begin, end) for the pieces [0, piece), [piece, 2 piece), ...
// of [0, size), each once, from two threads; returns whether every call
// returned true. After a call returns false no further piece is started.
// Without a second thread every piece runs here, in order.
bool on_two_threads(size_t size, size_t piece, const std::function<bool(size_t, size_t)>& work);

}  // namespace ravix_tools
