/*
 * Hands out page-locked host memory and, when RAVIX_HOSTGPU_CHECK_SYNC turns checking on, catches
 * a program that touches the destination of an asynchronous copy too early. In that mode an
 * allocation is one memory file mapped twice: the program gets one mapping, and stream_view
 * translates its addresses into the other. begin_copy_check closes the program's pages and notes
 * the copy in a slot; end_copy_checks reopens them once a synchronising call covers the copy. A
 * touch in between reaches the SIGSEGV handler, which names the stream and aborts.
 */
#include "stream_check.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "runtime_state.h"

namespace ravix_host {
namespace {

// A null `view` marks a block to release with free; otherwise two mappings of `mapped` bytes each
// have to be unmapped.
struct PageLocked {
  size_t size;     // as asked for
  size_t mapped;   // whole pages, in the checking mode
  char* view;      // the streams' view in the checking mode, else null
};

struct Allocations {
  std::mutex mutex;
  std::map<uintptr_t, PageLocked> by_start;
};
// Never destroyed, so the table can still be used while the process exits.
Allocations& allocations() {
  static Allocations& a = *new Allocations;
  return a;
}

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// The allocation holding [p, p + n), or end().
std::map<uintptr_t, PageLocked>::iterator holding(Allocations& a, const void* p, size_t n) {
  auto address = reinterpret_cast<uintptr_t>(p);
  // Blocks do not overlap, so only the nearest start at or below the address can hold it. In a
  // block at 0x1000 of size 0x100, address 0x10f0 fits with n = 0x10 but not with 0x11.
  auto it = a.by_start.upper_bound(address);
  if (it == a.by_start.begin()) return a.by_start.end();
  --it;
  return address + n <= it->first + it->second.size ? it : a.by_start.end();
}

// A copy whose destination pages are inaccessible. The signal handler reads
// these without a lock, so each field is atomic and a slot is filled before
// it is marked in use.
struct Check {
  std::atomic<bool> in_use{false};
  std::atomic<uintptr_t> begin{0}, end{0};
  std::atomic<const void*> stream{nullptr};
  // Not atomic, as the signal handler does not read these two; they are used under checks_mutex.
  uint64_t stream_id = 0;
  Ticket ticket = 0;
};
constexpr size_t kMaxChecks = 256;
Check checks[kMaxChecks];
std::mutex checks_mutex;

void protect(uintptr_t begin, uintptr_t end, int prot) {
  if (begin < end && mprotect(reinterpret_cast<void*>(begin), end - begin, prot) != 0) {
    std::perror("ravix host layer: mprotect");
    std::abort();
  }
}

void write_all(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // write may take only part of the text, so the loop goes on from where it stopped.
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

struct sigaction previous_action;

// Takes no lock: the fault can come while checks_mutex is held, and waiting for it here could
// hang.
void on_fault(int sig, siginfo_t* info, void* context) {
  auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const Check& c : checks) {
    if (!c.in_use.load() || address < c.begin.load() || address >= c.end.load()) continue;
    char message[400];
    const void* stream = c.stream.load();
    char stream_name[64];
    if (stream)
      std::snprintf(stream_name, sizeof stream_name, "stream %p", stream);
    else
      std::snprintf(stream_name, sizeof stream_name, "the default stream");
    std::snprintf(message, sizeof message,
                  "ravix host layer: the program touched %p before synchronising with the asynchronous copy into "
                  "it on %s; wait for the copy (cudaStreamSynchronize, cudaEventSynchronize or "
                  "cudaDeviceSynchronize) before using its destination\n",
                  info->si_addr, stream_name);
    write_all(message);
    std::abort();
  }
  // Not a checked page: let the fault happen again under the previous handler.
  (void)sig;
  (void)context;
  // Returning restarts the faulting instruction, so restoring the action is enough to pass the
  // fault on.
  sigaction(SIGSEGV, &previous_action, nullptr);
}

void install_fault_handler() {
  static std::once_flag once;
  // Installing twice would save on_fault as its own previous action, and a foreign fault would
  // then repeat forever.
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
  });
}

bool covered_by_another(uintptr_t page, const Check* except) {
  for (const Check& c : checks)
    if (&c != except && c.in_use.load() && page >= c.begin.load() && page < c.end.load()) return true;
  return false;
}

// Gives the pages of `c` back to the program, except those another check
// still holds, and frees the slot. Needs checks_mutex.
void end_check(Check& c) {
  uintptr_t begin = c.begin.load(), end = c.end.load();
  c.in_use.store(false);
  // Goes page by page because checks may overlap: with one on pages 1 to 3 and another on 3 to 4,
  // ending the first reopens 1 and 2 and leaves 3 closed.
  for (uintptr_t page = begin; page < end; page += page_size())
    if (!covered_by_another(page, &c)) protect(page, page + page_size(), PROT_READ | PROT_WRITE);
}

}  // namespace

// Unset, empty and "0" mean off. The answer is fixed at the first call, since stream_view relies
// on every block having a view when it is on.
bool checking_sync() {
  static const bool on = [] {
    const char* v = std::getenv("RAVIX_HOSTGPU_CHECK_SYNC");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

cudaError_t allocate_page_locked(void** ptr, size_t size) {
  if (!ptr) return record(cudaErrorInvalidValue);
  *ptr = nullptr;
  // Success with a null pointer and no table entry; free_page_locked accepts that null.
  if (size == 0) return cudaSuccess;
  PageLocked block{size, 0, nullptr};
  if (checking_sync()) {
    // Whole pages, shared between the two views through one memory file.
    block.mapped = (size + page_size() - 1) / page_size() * page_size();
    int fd = memfd_create("ravix-page-locked", MFD_CLOEXEC);
    if (fd < 0) return record(cudaErrorMemoryAllocation);
    void* mine = MAP_FAILED;
    void* view = MAP_FAILED;
    // A new memory file is empty and needs its size before its pages can be touched. If this
    // fails, both pointers stay MAP_FAILED.
    if (ftruncate(fd, static_cast<off_t>(block.mapped)) == 0) {
      mine = mmap(nullptr, block.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      view = mmap(nullptr, block.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The mappings keep the memory alive without the descriptor.
    close(fd);
    if (mine == MAP_FAILED || view == MAP_FAILED) {
      if (mine != MAP_FAILED) munmap(mine, block.mapped);
      if (view != MAP_FAILED) munmap(view, block.mapped);
      return record(cudaErrorMemoryAllocation);
    }
    *ptr = mine;
    block.view = static_cast<char*>(view);
  } else {
    *ptr = std::aligned_alloc(256, (size + 255) / 256 * 256);
    if (!*ptr) return record(cudaErrorMemoryAllocation);
  }
  Allocations& a = allocations();
  std::lock_guard lock(a.mutex);
  a.by_start.emplace(reinterpret_cast<uintptr_t>(*ptr), block);
  return cudaSuccess;
}

cudaError_t free_page_locked(void* ptr) {
  if (!ptr) return cudaSuccess;
  PageLocked block;
  {
    Allocations& a = allocations();
    std::lock_guard lock(a.mutex);
    auto it = a.by_start.find(reinterpret_cast<uintptr_t>(ptr));
    // Only the exact start is accepted, not an address inside a block.
    if (it == a.by_start.end()) return record(cudaErrorInvalidValue);
    block = it->second;
    // Erased before the memory is released: another thread may be given the same address at once,
    // and its emplace would not replace an old entry.
    a.by_start.erase(it);
  }
  if (!block.view) {
    std::free(ptr);
    return cudaSuccess;
  }
  {
    // The slots are freed before unmapping; a later end_check would otherwise call mprotect on
    // pages that are gone or belong to a new mapping.
    std::lock_guard lock(checks_mutex);
    auto begin = reinterpret_cast<uintptr_t>(ptr);
    for (Check& c : checks)
      if (c.in_use.load() && c.begin.load() >= begin && c.end.load() <= begin + block.mapped) c.in_use.store(false);
  }
  munmap(ptr, block.mapped);
  munmap(block.view, block.mapped);
  return cudaSuccess;
}

bool is_page_locked(const void* p, size_t n) {
  Allocations& a = allocations();
  std::lock_guard lock(a.mutex);
  return holding(a, p, n) != a.by_start.end();
}

void* stream_view(void* p) {
  if (!checking_sync()) return p;
  Allocations& a = allocations();
  std::lock_guard lock(a.mutex);
  // Looks up the first byte only and keeps its offset: for a block at 0x10000 viewed at 0x50000,
  // 0x10040 becomes 0x50040. Other memory comes back unchanged.
  auto it = holding(a, p, 1);
  if (it == a.by_start.end()) return p;
  return it->second.view + (reinterpret_cast<uintptr_t>(p) - it->first);
}

const void* stream_view(const void* p) { return stream_view(const_cast<void*>(p)); }

void begin_copy_check(void* dst, size_t n, cudaStream_t stream, const WorkPoint& copy) {
  // Only the pages the destination covers whole: the rest of a page may be
  // memory the program is free to use meanwhile.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(dst) + page_size() - 1) / page_size() * page_size();
  // With 4096-byte pages, dst = 5000 and n = 10000 give begin 8192 and end 12288, so one page is
  // closed. With n = 3000 no page is covered whole and nothing is checked.
  uintptr_t end = (reinterpret_cast<uintptr_t>(dst) + n) / page_size() * page_size();
  if (begin >= end) return;
  install_fault_handler();
  std::lock_guard lock(checks_mutex);
  for (Check& c : checks) {
    if (c.in_use.load()) continue;
    c.begin.store(begin);
    c.end.store(end);
    c.stream.store(stream);
    c.stream_id = copy.stream_id();
    c.ticket = copy.ticket;
    // Marked before the pages close, so that a touch right after mprotect already finds its slot.
    c.in_use.store(true);
    protect(begin, end, PROT_NONE);
    return;
  }
  // Every slot is taken: this copy goes unchecked rather than failing.
}

void end_copy_checks(const std::function<bool(uint64_t, Ticket)>& covered) {
  if (!checking_sync()) return;
  // `covered` runs with checks_mutex held, so it must not call back into functions that take it.
  std::lock_guard lock(checks_mutex);
  for (Check& c : checks)
    if (c.in_use.load() && covered(c.stream_id, c.ticket)) end_check(c);
}

}  // namespace ravix_host
