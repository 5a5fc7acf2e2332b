#include "stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "runtime_state.h"
#include "stream_check.h"

struct CUstream_st {
  int unused;
};

namespace ravix_host {
namespace {

// An error raised by work and not reported yet.
struct KeptError {
  uint64_t stream_id;
  Ticket ticket;
  cudaError_t error;
};

struct Errors {
  std::mutex mutex;
  std::vector<KeptError> kept;  // in the order they were raised
};
Errors& errors() {
  static Errors& e = *new Errors;
  return e;
}

void keep_error(uint64_t stream_id, Ticket t, cudaError_t error) {
  Errors& e = errors();
  std::lock_guard lock(e.mutex);
  e.kept.push_back(KeptError{stream_id, t, error});
}

}  // namespace

class StreamQueue {
 public:
  explicit StreamQueue(bool blocking) : blocking_(blocking), worker_([this] { serve(); }) {}
  ~StreamQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_arrived_.notify_all();
    worker_.join();
  }
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  bool blocking() const { return blocking_; }
  uint64_t id() const { return id_; }

  Ticket push(StreamWork work, std::vector<WorkPoint> after) {
    Ticket t;
    bool wake;
    {
      std::lock_guard lock(mutex_);
      t = enqueued_.load(std::memory_order_relaxed) + 1;
      enqueued_.store(t, std::memory_order_release);
      items_.push_back(Item{std::move(work), std::move(after), t});
      wake = worker_idle_;
    }
    if (wake) work_arrived_.notify_one();
    return t;
  }

  Ticket last() {
    std::lock_guard lock(mutex_);
    return enqueued_.load(std::memory_order_relaxed);
  }

  bool reached(Ticket t) const { return completed_.load(std::memory_order_acquire) >= t; }

  // A thread that waits runs the stream's next items itself when no one else
  // does: a launch followed by a synchronisation then costs no hand-over to
  // the worker and back. While another thread runs an item, it first watches
  // for a short while: short items end sooner than a sleep and a wake-up.
  void wait_for(Ticket t) {
    std::unique_lock lock(mutex_);
    while (!reached(t)) {
      if (run_next(lock)) continue;
      lock.unlock();
      watch_briefly(t);
      lock.lock();
      if (!reached(t) && running_) done_.wait(lock);
    }
  }

 private:
  struct Item {
    StreamWork work;
    std::vector<WorkPoint> after;
    Ticket ticket;
  };

  // Runs the next item unless another thread runs one now; false when none ran.
  bool run_next(std::unique_lock<std::mutex>& lock) {
    if (running_ || items_.empty()) return false;
    Item item = std::move(items_.front());
    items_.pop_front();
    running_ = true;
    started_.store(item.ticket, std::memory_order_relaxed);
    lock.unlock();
    for (const WorkPoint& p : item.after) p.wait();
    cudaError_t status = item.work();
    if (status != cudaSuccess) keep_error(id_, item.ticket, status);
    Ticket done = item.ticket;
    item = Item{};  // the work's captures are released before it counts as done
    lock.lock();
    running_ = false;
    completed_.store(done, std::memory_order_release);
    done_.notify_all();
    if (!items_.empty() && worker_idle_) work_arrived_.notify_one();
    return true;
  }

  // Watches while `busy()` holds, until `give_up` at the latest; false when
  // it still holds then. The watcher gives up its core at every look: on a
  // machine with more running threads than cores, a thread that spun with
  // the core would hold up the very thread it waits for (or the caller that
  // would launch next) until the scheduler's time slice ran out.
  template <class Busy>
  static bool watch(Busy busy, std::chrono::steady_clock::time_point give_up) {
    while (busy()) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void watch_briefly(Ticket t) const {
    watch([&] { return !reached(t); }, std::chrono::steady_clock::now() + std::chrono::microseconds(20));
  }

  // An item is waiting and none runs (read without the lock: a hint only).
  bool work_waiting() const {
    Ticket started = started_.load(std::memory_order_acquire);
    return enqueued_.load(std::memory_order_acquire) > started &&
           completed_.load(std::memory_order_acquire) == started;
  }

  // Watches, without the lock, for an item that waits and that no caller
  // claims within a moment of its arrival (a caller that synchronises right
  // after enqueueing runs the item itself, on its warm core). False when no
  // item arrived for kWatchBeforeSleep; an item a caller claimed starts that
  // time anew, as the next launch tends to follow it closely.
  bool await_unclaimed_work() const {
    auto give_up = std::chrono::steady_clock::now() + kWatchBeforeSleep;
    for (;;) {
      if (!watch([&] { return !work_waiting(); }, give_up)) return false;
      Ticket next = started_.load(std::memory_order_relaxed) + 1;
      auto claimed = [&] { return started_.load(std::memory_order_relaxed) >= next; };
      if (!watch([&] { return !claimed(); }, std::chrono::steady_clock::now() + kMomentToClaim)) return true;
      give_up = std::chrono::steady_clock::now() + kWatchBeforeSleep;
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (run_next(lock)) continue;
      if (stopping_ && items_.empty() && !running_) return;
      // Launches back to back come sooner than a sleep and a wake-up would
      // take, so the worker watches for work a short while before it sleeps;
      // a launch then finds it awake and needs no notification.
      lock.unlock();
      bool unclaimed = await_unclaimed_work();
      lock.lock();
      while (!unclaimed && !stopping_ && (items_.empty() || running_)) {
        worker_idle_ = true;
        work_arrived_.wait(lock);
        worker_idle_ = false;
        lock.unlock();
        unclaimed = await_unclaimed_work();
        lock.lock();
      }
    }
  }

  // Long enough for a caller to synchronise with a short launch and enqueue
  // the next one; short enough that an idle stream costs no core to speak of.
  static constexpr std::chrono::microseconds kWatchBeforeSleep{20};
  static constexpr std::chrono::microseconds kMomentToClaim{10};

  static inline std::atomic<uint64_t> next_id{1};
  const uint64_t id_ = next_id++;
  const bool blocking_;
  std::mutex mutex_;
  std::condition_variable work_arrived_;
  std::condition_variable done_;
  std::deque<Item> items_;
  std::atomic<Ticket> enqueued_{0};  // written under the lock
  std::atomic<Ticket> completed_{0};
  std::atomic<Ticket> started_{0};  // the last item taken to run
  bool running_ = false;
  bool worker_idle_ = false;
  bool stopping_ = false;
  std::thread worker_;  // last: it starts when everything above is ready
};

bool WorkPoint::reached() const { return queue->reached(ticket); }
void WorkPoint::wait() const { queue->wait_for(ticket); }
uint64_t WorkPoint::stream_id() const { return queue->id(); }

namespace {

// The streams of the process. The registry and the legacy stream are never
// destroyed: work may still run on them while the process exits.
struct Streams {
  std::mutex mutex;
  std::shared_ptr<StreamQueue> legacy = std::make_shared<StreamQueue>(true);
  std::unordered_map<cudaStream_t, std::shared_ptr<StreamQueue>> created;
};
Streams& streams() {
  static Streams& s = *new Streams;
  return s;
}

std::shared_ptr<StreamQueue> find_locked(Streams& s, cudaStream_t stream) {
  if (stream == nullptr) return s.legacy;
  auto it = s.created.find(stream);
  return it == s.created.end() ? nullptr : it->second;
}

std::shared_ptr<StreamQueue> find(cudaStream_t stream) {
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  return find_locked(s, stream);
}

// The last work enqueued on every stream (or only on the blocking ones).
std::vector<WorkPoint> everything_so_far(bool blocking_only) {
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  std::vector<WorkPoint> all{{s.legacy, s.legacy->last()}};
  for (auto& [handle, q] : s.created)
    if (q->blocking() || !blocking_only) all.push_back({q, q->last()});
  return all;
}

// Reports the first kept error of the work up to `covered`, and ends the
// checks on the copies that work made.
cudaError_t collect(const std::vector<WorkPoint>& covered) {
  auto is_covered = [&](uint64_t stream_id, Ticket t) {
    return std::any_of(covered.begin(), covered.end(),
                       [&](const WorkPoint& p) { return p.stream_id() == stream_id && t <= p.ticket; });
  };
  end_copy_checks(is_covered);
  Errors& e = errors();
  std::lock_guard lock(e.mutex);
  auto it = std::find_if(e.kept.begin(), e.kept.end(),
                         [&](const KeptError& k) { return is_covered(k.stream_id, k.ticket); });
  if (it == e.kept.end()) return cudaSuccess;
  cudaError_t error = it->error;
  e.kept.erase(it);
  return record(error);
}

}  // namespace

cudaError_t enqueue(cudaStream_t stream, StreamWork work, const WorkPoint* extra, WorkPoint* at) {
  Streams& s = streams();
  // One lock over choosing what the work waits for and enqueueing it, so that
  // work enqueued from several host threads is ordered as it was enqueued.
  std::lock_guard lock(s.mutex);
  std::shared_ptr<StreamQueue> q = find_locked(s, stream);
  if (!q) return record(cudaErrorInvalidResourceHandle);
  std::vector<WorkPoint> after;
  // Work of the same stream is in order already.
  if (extra && extra->queue != q && !extra->reached()) after.push_back(*extra);
  if (q == s.legacy) {
    for (auto& [handle, other] : s.created) {
      Ticket t = other->last();
      if (other->blocking() && !other->reached(t)) after.push_back({other, t});
    }
  } else if (q->blocking()) {
    Ticket t = s.legacy->last();
    if (!s.legacy->reached(t)) after.push_back({s.legacy, t});
  }
  Ticket t = q->push(std::move(work), std::move(after));
  if (at) *at = WorkPoint{q, t};
  return cudaSuccess;
}

cudaError_t synchronize_stream(cudaStream_t stream) {
  std::shared_ptr<StreamQueue> q = find(stream);
  if (!q) return record(cudaErrorInvalidResourceHandle);
  if (stream != nullptr) return synchronize_point(WorkPoint{q, q->last()});
  // The legacy stream: an empty item on it waits for every blocking stream's
  // work before now, which this call then covers too.
  std::vector<WorkPoint> covered = everything_so_far(true);
  WorkPoint marker;
  enqueue(nullptr, [] { return cudaSuccess; }, nullptr, &marker);
  marker.wait();
  covered.push_back(marker);
  return collect(covered);
}

cudaError_t query_stream(cudaStream_t stream) {
  std::shared_ptr<StreamQueue> q = find(stream);
  if (!q) return record(cudaErrorInvalidResourceHandle);
  std::vector<WorkPoint> covered = stream ? std::vector<WorkPoint>{{q, q->last()}} : everything_so_far(true);
  for (const WorkPoint& p : covered)
    if (!p.reached()) return cudaErrorNotReady;
  return collect(covered);
}

cudaError_t synchronize_point(const WorkPoint& point) {
  point.wait();
  return collect({point});
}

cudaError_t synchronize_device() {
  std::vector<WorkPoint> all = everything_so_far(false);
  for (const WorkPoint& p : all) p.wait();
  // Errors of streams destroyed since are reported here too: never lost.
  cudaError_t error = collect(all);
  if (error != cudaSuccess) return error;
  Errors& e = errors();
  std::lock_guard lock(e.mutex);
  auto gone = std::find_if(e.kept.begin(), e.kept.end(), [&](const KeptError& k) {
    return std::none_of(all.begin(), all.end(), [&](const WorkPoint& p) { return p.stream_id() == k.stream_id; });
  });
  if (gone == e.kept.end()) return cudaSuccess;
  error = gone->error;
  e.kept.erase(gone);
  return record(error);
}

void wait_for_all_work() {
  for (const WorkPoint& p : everything_so_far(false)) p.wait();
}

void forget_errors() {
  Errors& e = errors();
  std::lock_guard lock(e.mutex);
  e.kept.clear();
}

cudaError_t create_stream(cudaStream_t* stream, bool blocking) {
  if (!stream) return record(cudaErrorInvalidValue);
  auto q = std::make_shared<StreamQueue>(blocking);
  Streams& s = streams();
  std::lock_guard lock(s.mutex);
  *stream = new CUstream_st{};
  s.created.emplace(*stream, std::move(q));
  return cudaSuccess;
}

cudaError_t destroy_stream(cudaStream_t stream) {
  std::shared_ptr<StreamQueue> q;
  {
    Streams& s = streams();
    std::lock_guard lock(s.mutex);
    auto it = stream ? s.created.find(stream) : s.created.end();
    if (it == s.created.end()) return record(cudaErrorInvalidResourceHandle);
    q = std::move(it->second);
    s.created.erase(it);
  }
  delete stream;
  q->wait_for(q->last());
  return cudaSuccess;
}

bool is_valid_stream(cudaStream_t stream) { return find(stream) != nullptr; }

}  // namespace ravix_host
