#include "fiber_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace ravix_host {
namespace {

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Stacks released by finished fibers of this worker thread, for the next block.
struct StackCache {
  std::vector<char*> free;
  ~StackCache() {
    for (char* base : free) munmap(base, page_size() + kFiberStackBytes);
  }
};
thread_local StackCache cache;

}  // namespace

boost::context::stack_context FiberStackAllocator::allocate() {
  char* base;
  if (!cache.free.empty()) {
    base = cache.free.back();
    cache.free.pop_back();
  } else {
    void* p = mmap(nullptr, page_size() + kFiberStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base = static_cast<char*>(p);
    mprotect(base, page_size(), PROT_NONE);
  }
  *bottom = base + page_size();
  *size = kFiberStackBytes;
  boost::context::stack_context sctx;
  sctx.size = kFiberStackBytes;
  sctx.sp = base + page_size() + kFiberStackBytes;
  return sctx;
}

void FiberStackAllocator::deallocate(boost::context::stack_context& sctx) noexcept {
  cache.free.push_back(static_cast<char*>(sctx.sp) - sctx.size - page_size());
}

}  // namespace ravix_host
