/*
 * Counts malloc calls down through the linker's wrap hook and forces a single null result.
 */
#include "failing_malloc.h"

#include <cstddef>

extern "C" void* __real_malloc(size_t size);

namespace {
int allocations_before_failure = -1;  // negative: never fail
}

namespace ravix_test {
void fail_malloc_after(int allocations) { allocations_before_failure = allocations; }
}  // namespace ravix_test

extern "C" void* __wrap_malloc(size_t size) {
  if (allocations_before_failure == 0) {
    // Disarm before returning, so later calls reach the real allocator.
    allocations_before_failure = -1;
    return nullptr;
  }
  if (allocations_before_failure > 0) --allocations_before_failure;
  return __real_malloc(size);
}
