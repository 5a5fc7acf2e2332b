/*
 * Both threads run one loop that claims start offsets from an atomic counter until the range is
 * used up or a piece fails.
 */
#include "shared_pieces.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace ravix_tools {

bool on_two_threads(size_t size, size_t piece, const std::function<bool(size_t, size_t)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto take_pieces = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      // Size 10 and piece 4 give begins 0, 4 and 8, the last piece cut to [8, 10); a claim of 12
      // ends the loop.
      const size_t begin = next.fetch_add(piece, std::memory_order_relaxed);
      if (begin >= size) return;
      if (!work(begin, std::min(size, begin + piece))) failed.store(true, std::memory_order_relaxed);
    }
  };
  try {
    std::thread second(take_pieces);
    take_pieces();
    // Makes the second thread's relaxed store to `failed` visible to the final load.
    second.join();
  } catch (const std::system_error&) {
    // No thread to be had: this one takes every piece.
    take_pieces();
  }
  return !failed.load();
}

}  // namespace ravix_tools
