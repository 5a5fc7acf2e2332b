/*
 * Collects the faults found in launches, merges repeats, and turns each new one into a message on
 * stderr and an error status. Findings go in through add while a launch runs; end_launch then
 * looks up source lines, writes the text and marks the entries reported, and take hands those out.
 * One mutex guards the entries, their index by key and the table of failed launches. The index
 * holds positions in the entry vector, so whatever removes entries has to rebuild it.
 */
#include "instrument/check_findings.h"

#include <algorithm>
#include <cstdio>

namespace ravix_host::instrument {
namespace {

std::string thread_text(const ThreadRef& t) { return "thread " + dims_text(t.thread); }

const char* verb(AccessKind kind, bool past) {
  if (kind == AccessKind::store) return past ? "wrote" : "writes";
  return past ? "read" : "reads";
}

std::string count_text(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many) + " in the launch";
}

// Reads the locations from the finding, so end_launch has to fill them in first. Barrier faults
// leave out the access text, as they concern two threads and two places.
std::string describe(const Finding& f) {
  std::string head = std::string("ravix check: ") + check_name(f.kind) + " in kernel " + f.kernel + " (grid " +
                     dims_text(uint3{f.grid.x, f.grid.y, f.grid.z}) + ", block " +
                     dims_text(uint3{f.block.x, f.block.y, f.block.z}) + "): ";
  std::string in_block = "in block " + dims_text(f.thread.block) + " ";
  std::string access = thread_text(f.thread) + " of block " + dims_text(f.thread.block) + " " + verb(f.access, false) +
                       " " + std::to_string(f.size) + " bytes at " + f.where + " at " + location_text(f.location);
  switch (f.kind) {
    case CheckKind::shared_race:
      return head + access + ", which " + thread_text(f.other_thread) + " " + verb(f.other_access, true) + " at " +
             location_text(f.other_location) + " with no barrier between them (" + count_text(f.count, "access", "accesses") +
             ")";
    case CheckKind::out_of_bounds:
      return head + access + ", outside every allocation of cudaMalloc, shared array and constant table (" +
             count_text(f.count, "access", "accesses") + ")";
    case CheckKind::misaligned:
      return head + access + ", not a multiple of " + std::to_string(f.size) + " (" + count_text(f.count, "access", "accesses") +
             ")";
    case CheckKind::divergent_barrier:
      return head + in_block + thread_text(f.thread) + " waits at the barrier at " + location_text(f.location) +
             " while " + thread_text(f.other_thread) + " waits at the one at " + location_text(f.other_location) + " (" +
             count_text(f.count, "block", "blocks") + ")";
    case CheckKind::skipped_barrier:
      return head + in_block + thread_text(f.other_thread) + " went on to " + location_text(f.other_location) +
             " without waiting at the barrier at " + location_text(f.location) + ", where " + thread_text(f.thread) +
             " waited (" + count_text(f.count, "thread", "threads") + " went past it)";
  }
  // Reached only by a value outside the enumerators; the message is then the head alone.
  return head;
}

}  // namespace

const char* check_name(CheckKind kind) {
  switch (kind) {
    case CheckKind::shared_race: return "shared-memory race";
    case CheckKind::divergent_barrier: return "divergent barrier";
    case CheckKind::skipped_barrier: return "barrier not reached by every thread";
    case CheckKind::out_of_bounds: return "out-of-bounds address";
    case CheckKind::misaligned: return "misaligned address";
  }
  return "fault";
}

// The default covers the race and both barrier faults, which share the general launch failure.
cudaError_t check_error(CheckKind kind) {
  switch (kind) {
    case CheckKind::out_of_bounds: return cudaErrorIllegalAddress;
    case CheckKind::misaligned: return cudaErrorMisalignedAddress;
    default: return cudaErrorLaunchFailure;
  }
}

std::string dims_text(uint3 d) {
  return "(" + std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.z) + ")";
}

std::string location_text(const SourceLocation& location) {
  return location.file + ":" + std::to_string(location.line);
}

// A pair of lines is one fault whichever of them ran first.
FindingLog::Key FindingLog::key_of(const Finding& f) {
  // Pcs 0x20 and 0x10 give the same key as 0x10 and 0x20.
  return Key{f.kind, f.module, f.kernel, std::min(f.pc, f.other_pc), std::max(f.pc, f.other_pc)};
}

// Fails the launch even when the fault is already known, and keeps the error of its first finding.
// Counts grow only in the launch that found the fault first: if launch 5 adds 3 and 2 the count is
// 5, and a repeat in launch 6 leaves it at 5 but still fails launch 6.
void FindingLog::add(uint64_t launch_id, const Finding& finding) {
  std::lock_guard lock(mutex_);
  failed_launches_.try_emplace(launch_id, check_error(finding.kind));
  // The current size is the position that the push below gives a new entry.
  auto [it, added] = index_.try_emplace(key_of(finding), entries_.size());
  if (added) {
    entries_.push_back(Entry{finding, launch_id});
    // Zeroed because the sum below adds this finding's count, which would otherwise count twice.
    entries_.back().finding.count = 0;
  }
  Entry& e = entries_[it->second];
  if (e.first_launch == launch_id) e.finding.count += finding.count;
}

// Works in three steps: copy this launch's new findings under the lock, look up and print without
// it, then store the completed findings under it again.
cudaError_t FindingLog::end_launch(uint64_t launch_id) {
  std::vector<Finding> fresh;
  cudaError_t status = cudaSuccess;
  {
    std::lock_guard lock(mutex_);
    auto failed = failed_launches_.find(launch_id);
    if (failed == failed_launches_.end()) return cudaSuccess;
    status = failed->second;
    failed_launches_.erase(failed);
    for (const Entry& e : entries_)
      if (e.first_launch == launch_id) fresh.push_back(e.finding);
  }
  // Only known faults turned up: the launch fails without printing them again.
  if (fresh.empty()) return status;
  // Lines are looked up once per launch with new findings, outside the lock:
  // the lookup starts a symbolizer.
  std::vector<uintptr_t> pcs;
  // Two pcs per finding, in order, so finding i has its lines at 2i and 2i + 1.
  for (const Finding& f : fresh) {
    pcs.push_back(f.pc);
    pcs.push_back(f.other_pc);
  }
  std::vector<SourceLocation> lines = locate(pcs);
  std::string text;
  for (size_t i = 0; i < fresh.size(); ++i) {
    Finding& f = fresh[i];
    f.location = lines[2 * i];
    f.other_location = lines[2 * i + 1];
    f.message = describe(f);
    text += f.message + "\n";
  }
  std::fputs(text.c_str(), stderr);
  std::lock_guard lock(mutex_);
  for (Finding& f : fresh) {
    // Looked up again by key, because take may have moved the entries while the lock was free. The
    // entry itself is still there, as take removes only reported ones, and the key uses none of
    // the fields filled in above.
    Entry& e = entries_[index_.at(key_of(f))];
    e.finding = std::move(f);
    e.reported = true;
  }
  return status;
}

// Hands out each reported finding once and keeps those whose launch has not ended. A fault that
// was taken is forgotten, so a later launch that hits it reports it as new.
std::vector<Finding> FindingLog::take() {
  std::lock_guard lock(mutex_);
  std::vector<Finding> out;
  for (const Entry& e : entries_)
    if (e.reported) out.push_back(e.finding);
  std::erase_if(entries_, [](const Entry& e) { return e.reported; });
  // Erasing shifted the remaining entries, so their old positions are void.
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Finding& f = entries_[i].finding;
    index_.emplace(key_of(f), i);
  }
  return out;
}

}  // namespace ravix_host::instrument
