/*
 * Runs one callback on both sides of a granule-aligned split, the upper side on a new thread, then
 * combines the two results.
 */
#include "two_halves.h"

#include <system_error>
#include <thread>

namespace ravix_tools {

bool in_two_halves(size_t size, size_t granule, const std::function<bool(size_t, size_t)>& work) {
  // Size 10 and granule 4 give (5 + 2) / 4 * 4 = 4; size 3 gives 0, leaving the whole range to the
  // second call.
  const size_t split = (size / 2 + granule / 2) / granule * granule;
  const size_t middle = split < size ? split : size;
  bool second_done = false;
  try {
    std::thread second([&] { second_done = work(middle, size); });
    const bool first_done = work(0, middle);
    // `second_done` may be read only after this join.
    second.join();
    return first_done && second_done;
  } catch (const std::system_error&) {
    // No thread to be had: the second half runs here.
    return work(0, middle) && work(middle, size);
  }
}

}  // namespace ravix_tools
