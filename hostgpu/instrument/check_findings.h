// What the device checks of the instrumented build find, kept once per
// distinct fault: a fault that every thread of every block makes is one
// finding, counted, not thousands of lines. Each finding fails the launch it
// was seen in with the status a device would give, and is written to
// standard error once, with its source lines, when that launch ends.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_CHECK_FINDINGS_H
#define RAVIX_HOSTGPU_INSTRUMENT_CHECK_FINDINGS_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "instrument/access_trace.h"
#include "instrument/source_location.h"

namespace ravix_host::instrument {

enum class CheckKind : uint8_t {
  shared_race,         // two threads touch one shared byte between the same barriers, one writes
  divergent_barrier,   // the threads waiting together are at different __syncthreads
  skipped_barrier,     // a thread went past a __syncthreads without waiting at it
  out_of_bounds,       // outside every allocation, shared array and constant table
  misaligned,          // the address is not a multiple of the access's size
};
const char* check_name(CheckKind kind);
// The status the launch fails with: what a device reports for the fault
// (an illegal or misaligned address), else what a sanitizer run reports
// for a kernel it stopped (an unspecified launch failure).
cudaError_t check_error(CheckKind kind);

struct ThreadRef {
  uint3 block;
  uint3 thread;
};

struct Finding {
  CheckKind kind;
  std::string module;
  std::string kernel;
  dim3 grid;
  dim3 block;
  // The access or the barrier at fault, and where and by whom it was first seen.
  uintptr_t pc = 0;
  ThreadRef thread{};
  // Accesses: what was touched.
  AccessKind access = AccessKind::load;
  uint32_t size = 0;
  uintptr_t address = 0;
  std::string where;  // the address in words: its space, region and offset
  // The other side: the earlier access of a race, the other barrier of a
  // divergent one, the line a thread ran past a barrier; 0 when none.
  uintptr_t other_pc = 0;
  ThreadRef other_thread{};
  AccessKind other_access = AccessKind::load;
  // Threads (barriers) or accesses that showed this fault in the launch that
  // first did; later launches with it only fail.
  uint64_t count = 0;
  SourceLocation location;        // of pc, filled when reported
  SourceLocation other_location;  // of other_pc
  std::string message;            // the line written to standard error
};

// Thread-safe: the blocks of a launch run on several workers.
class FindingLog {
 public:
  // A fault seen in launch `launch_id`; a repeat of a known one is counted
  // (in the launch that found it first) and fails this launch too.
  void add(uint64_t launch_id, const Finding& finding);
  // The status the launch ends with; writes the findings it saw first.
  cudaError_t end_launch(uint64_t launch_id);
  // Every distinct finding written since the last call, in order. They are
  // forgotten: the same fault in a later launch is written again.
  std::vector<Finding> take();

 private:
  using Key = std::tuple<CheckKind, std::string, std::string, uintptr_t, uintptr_t>;
  static Key key_of(const Finding& f);
  struct Entry {
    Finding finding;
    uint64_t first_launch;
    bool reported = false;
  };
  std::mutex mutex_;
  std::map<Key, size_t> index_;  // into entries_
  std::vector<Entry> entries_;
  std::map<uint64_t, cudaError_t> failed_launches_;
};

// Pieces of the messages: "(2,1,1)" and "file:line".
std::string dims_text(uint3 d);
std::string location_text(const SourceLocation& location);

}  // namespace ravix_host::instrument

#endif
