#include "fiber_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <new>
#include <vector>

#ifdef RAVIX_HOSTGPU_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace ravix_host {
namespace {

const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Every stack's top sits at its own offset below the end of its mapping, a
// page and a cache line further for each stack mapped, over 64 KiB: stacks
// whose tops shared one offset would put the hot top of every stack into the
// same cache sets, and a block of many waiting threads would evict its own
// stacks at every barrier. (Staggering by cache lines within one page only
// measured slower here: the sets of the larger caches reach past a page.)
// The span costs address space only; its pages are never touched.
constexpr size_t kStaggerStep = 4096 + 64;
constexpr size_t kStaggerSpan = 64 * 1024;

size_t mapping_bytes() { return kPageSize + kFiberStackBytes + kStaggerSpan; }

struct MappedStack {
  char* base;  // start of the mapping, at the guard page
  size_t stagger;
};

// Stacks released by finished fibers of this worker thread, for the next
// ones, and how many this worker has mapped (which sets each one's stagger).
struct StackCache {
  std::vector<MappedStack> free;
  size_t mapped = 0;
#ifdef RAVIX_INSTRUMENTED
  std::map<uintptr_t, size_t> usable;  // every stack mapped: start after the guard page, bytes
#endif
  ~StackCache() {
    for (const MappedStack& s : free) munmap(s.base, mapping_bytes());
  }
};
// Reached through a plain pointer: a thread_local object with a destructor
// is reached through an initialisation check at every access, and every
// thread that waits takes and returns a stack.
thread_local StackCache* cache = nullptr;

StackCache& stack_cache() {
  if (!cache) {
    static thread_local StackCache owned;
    cache = &owned;
  }
  return *cache;
}

MappedStack map_stack() {
  void* p = mmap(nullptr, mapping_bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mprotect(p, kPageSize, PROT_NONE);
#ifdef RAVIX_INSTRUMENTED
  stack_cache().usable[reinterpret_cast<uintptr_t>(p) + kPageSize] = mapping_bytes() - kPageSize;
#endif
  return MappedStack{static_cast<char*>(p), (stack_cache().mapped++ * kStaggerStep) % kStaggerSpan};
}

}  // namespace

void make_stack_cache() { stack_cache(); }

boost::context::stack_context FiberStackAllocator::allocate() {
  MappedStack s;
  StackCache& c = stack_cache();
  if (!c.free.empty()) {
    s = c.free.back();
    c.free.pop_back();
  } else {
    s = map_stack();
  }
  boost::context::stack_context sctx;
  sctx.size = kFiberStackBytes + kStaggerSpan - s.stagger;
  sctx.sp = s.base + mapping_bytes() - s.stagger;
  *bottom = s.base + kPageSize;
  *size = sctx.size;
#ifdef RAVIX_HOSTGPU_ASAN
  // A reused stack may still carry the poisoned frames of the fiber before.
  __asan_unpoison_memory_region(*bottom, *size);
#endif
  return sctx;
}

void FiberStackAllocator::deallocate(boost::context::stack_context& sctx) noexcept {
  size_t stagger = kFiberStackBytes + kStaggerSpan - sctx.size;
  stack_cache().free.push_back(MappedStack{static_cast<char*>(sctx.sp) + stagger - mapping_bytes(), stagger});
}

#ifdef RAVIX_INSTRUMENTED
bool fiber_stack_holding(uintptr_t address, uintptr_t* begin, size_t* size) {
  const auto& usable = stack_cache().usable;
  auto it = usable.upper_bound(address);
  if (it == usable.begin() || address - std::prev(it)->first >= std::prev(it)->second) return false;
  *begin = std::prev(it)->first;
  *size = std::prev(it)->second;
  return true;
}
#endif

}  // namespace ravix_host
