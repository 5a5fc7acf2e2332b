/*
 * Finds block barriers that the threads of a block do not meet together, by comparing the pcs they
 * wait at and the pcs of their accesses between barriers. Arrivals are grouped by pc until the
 * release, which compares the groups and keeps the lines that only returned threads ran. A later
 * access to such a line shows a skipped barrier. begin_block must come first, as it sizes the
 * per-thread state.
 */
#include "instrument/check_barriers.h"

#include <algorithm>

namespace ravix_host::instrument {

void BarrierCheck::begin_block(const BlockInfo& block) {
  interval_ = 0;
  reported_ = false;
  threads_.assign(block.thread_count, Thread{});
  waiting_.clear();
  returned_lines_.clear();
  past_barrier_.clear();
}

void BarrierCheck::arrive(unsigned thread_linear, uintptr_t pc) {
  for (Waiting& w : waiting_)
    if (w.pc == pc) {
      ++w.count;
      return;
    }
  waiting_.push_back(Waiting{pc, thread_linear, 1});
}

bool BarrierCheck::released(BarrierFault* fault) {
  bool divergent = waiting_.size() > 1 && !reported_;
  if (divergent) {
    *fault = BarrierFault{true, waiting_[0].pc, waiting_[0].first_thread, waiting_[1].pc, waiting_[1].first_thread,
                          waiting_[1].count};
    reported_ = true;
  }
  // Lines that returned threads ran in this interval and no waiting thread
  // ran before waiting: the others run them only after the barrier.
  past_barrier_.clear();
  if (!returned_lines_.empty() && !divergent) {
    // A thread with no access in this interval still holds older lines, which must not clear
    // anyone.
    for (const Thread& t : threads_)
      if (t.interval == interval_)
        for (uintptr_t line : t.lines) returned_lines_.erase(line);
    past_barrier_ = std::move(returned_lines_);
  }
  returned_lines_.clear();
  if (!waiting_.empty()) {
    last_barrier_pc_ = waiting_[0].pc;
    last_barrier_thread_ = waiting_[0].first_thread;
  }
  waiting_.clear();
  ++interval_;
  return divergent;
}

bool BarrierCheck::access(const Access& a, BarrierFault* fault) {
  Thread& t = threads_[a.thread_linear];
  if (t.interval != a.block_barriers) {
    t.interval = a.block_barriers;
    t.lines.clear();
  }
  // The search runs backwards because loops repeat recent pcs.
  if (t.lines.size() < kMaxLines && std::find(t.lines.rbegin(), t.lines.rend(), a.pc) == t.lines.rend())
    t.lines.push_back(a.pc);
  if (past_barrier_.empty() || reported_) return false;
  auto it = past_barrier_.find(a.pc);
  if (it == past_barrier_.end()) return false;
  *fault = BarrierFault{false, last_barrier_pc_, last_barrier_thread_, a.pc, it->second.thread, it->second.count};
  reported_ = true;
  return true;
}

void BarrierCheck::thread_returned(unsigned thread_linear) {
  Thread& t = threads_[thread_linear];
  if (t.interval != interval_) return;
  for (uintptr_t line : t.lines) {
    auto [it, added] = returned_lines_.try_emplace(line, Skipped{thread_linear, 0});
    ++it->second.count;
  }
  // Emptied so that released() does not take this thread for one that waited and erase its own
  // lines.
  t.lines.clear();
}

}  // namespace ravix_host::instrument
