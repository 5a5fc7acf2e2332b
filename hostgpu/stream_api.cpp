// The runtime API of streams and events. An event marks a point in a
// stream's work: recording it enqueues an empty item that notes the time it
// ran at.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime_state.h"
#include "stream.h"

// `mutex` guards `recorded` and `ran_at`, which change together; `flags` is set at creation and
// then read without it.
struct CUevent_st {
  unsigned flags;
  std::mutex mutex;
  std::optional<ravix_host::WorkPoint> recorded;  // the last record, if any
  // Shared with the enqueued item, which can then still write its time after the event was
  // recorded anew or destroyed.
  std::shared_ptr<std::atomic<int64_t>> ran_at;   // its time, in ns, once it ran
};

namespace ravix_host {
namespace {

// The steady clock keeps the difference of two records free of wall-clock adjustments.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns a copy, so that callers wait on the point without holding the event's mutex. The copy
// also keeps the queue alive if the stream is destroyed meanwhile.
std::optional<WorkPoint> last_record(cudaEvent_t event) {
  std::lock_guard lock(event->mutex);
  return event->recorded;
}

}  // namespace
}  // namespace ravix_host

using ravix_host::record;

extern "C" {

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return ravix_host::create_stream(stream, true); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  if (flags & ~static_cast<unsigned>(cudaStreamNonBlocking)) return record(cudaErrorInvalidValue);
  // The flag is the inverse of create_stream's `blocking`: flags 0 passes true.
  return ravix_host::create_stream(stream, (flags & cudaStreamNonBlocking) == 0);
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) { return ravix_host::destroy_stream(stream); }

cudaError_t cudaStreamSynchronize(cudaStream_t stream) { return ravix_host::synchronize_stream(stream); }

cudaError_t cudaStreamQuery(cudaStream_t stream) { return ravix_host::query_stream(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  if (!event) return record(cudaErrorInvalidResourceHandle);
  if (flags != 0) return record(cudaErrorInvalidValue);
  std::optional<ravix_host::WorkPoint> point = ravix_host::last_record(event);
  // A never recorded event leaves nothing to wait for. The stream is checked here because enqueue,
  // which otherwise rejects an unknown one, is not reached.
  if (!point) return ravix_host::is_valid_stream(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
  // The empty item carries the dependency: a stream runs in order, so later work on `stream`
  // queues behind it while the caller goes on.
  return ravix_host::enqueue(stream, [] { return cudaSuccess; }, &*point);
}

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* user_data) {
  if (!fn) return record(cudaErrorInvalidValue);
  // Only the pointer is captured, so what `user_data` points at must live until the item has run,
  // on the worker or on a host thread that waits.
  return ravix_host::enqueue(stream, [fn, user_data] {
    fn(user_data);
    return cudaSuccess;
  });
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  if (!event) return record(cudaErrorInvalidValue);
  if (flags & ~static_cast<unsigned>(cudaEventBlockingSync | cudaEventDisableTiming))
    return record(cudaErrorInvalidValue);
  *event = new CUevent_st{};
  (*event)->flags = flags;
  return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  if (!event) return record(cudaErrorInvalidResourceHandle);
  delete event;
  return cudaSuccess;
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (!event) return record(cudaErrorInvalidResourceHandle);
  // A new time for each record: the item of an earlier record may still be pending and would write
  // into a shared one.
  auto ran_at = std::make_shared<std::atomic<int64_t>>(0);
  ravix_host::WorkPoint point;
  cudaError_t status = ravix_host::enqueue(
      stream,
      [ran_at] {
        ran_at->store(ravix_host::now_ns());
        return cudaSuccess;
      },
      nullptr, &point);
  // On failure the event keeps its earlier record.
  if (status != cudaSuccess) return status;
  std::lock_guard lock(event->mutex);
  event->recorded = point;
  event->ran_at = ran_at;
  return cudaSuccess;
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
  if (!event) return record(cudaErrorInvalidResourceHandle);
  std::optional<ravix_host::WorkPoint> point = ravix_host::last_record(event);
  // An event never recorded counts as done. cudaErrorNotReady bypasses record(), so it does not
  // become the last error.
  return !point || point->reached() ? cudaSuccess : cudaErrorNotReady;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  if (!event) return record(cudaErrorInvalidResourceHandle);
  std::optional<ravix_host::WorkPoint> point = ravix_host::last_record(event);
  // This can return an error of earlier work in the same stream, as synchronize_point collects up
  // to the point.
  return point ? ravix_host::synchronize_point(*point) : cudaSuccess;
}

// Gives end minus start in milliseconds: records run at 1,000,000 ns and 3,500,000 ns give 2.5,
// and the result is negative if `end` ran first.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (!ms) return record(cudaErrorInvalidValue);
  if (!start || !end) return record(cudaErrorInvalidResourceHandle);
  if ((start->flags | end->flags) & cudaEventDisableTiming) return record(cudaErrorInvalidResourceHandle);
  std::shared_ptr<std::atomic<int64_t>> times[2];
  std::optional<ravix_host::WorkPoint> points[2];
  cudaEvent_t events[2] = {start, end};
  // The mutexes are taken one after the other, never both, so passing the same event twice cannot
  // deadlock.
  for (int i = 0; i < 2; ++i) {
    std::lock_guard lock(events[i]->mutex);
    points[i] = events[i]->recorded;
    times[i] = events[i]->ran_at;
  }
  if (!points[0] || !points[1]) return record(cudaErrorInvalidResourceHandle);
  // The times are 0 until their items ran, so they are read only once both points are reached.
  if (!points[0]->reached() || !points[1]->reached()) return cudaErrorNotReady;
  *ms = static_cast<float>(static_cast<double>(times[1]->load() - times[0]->load()) / 1e6);
  return cudaSuccess;
}

}  // extern "C"
