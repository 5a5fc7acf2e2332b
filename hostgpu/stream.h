// Streams of the host execution layer: the work enqueued on a stream runs in
// order, one item at a time, on a worker thread of that stream, and the call
// that enqueues it returns at once. The legacy default stream (0) orders
// against every blocking stream: its work waits for theirs, theirs for its.
// Errors raised while work runs are kept with the work and reported by the
// next synchronising call that covers it.
#ifndef RAVIX_HOSTGPU_STREAM_H
#define RAVIX_HOSTGPU_STREAM_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host_cuda_runtime.h"

namespace ravix_host {

class StreamQueue;
using Ticket = uint64_t;  // position of an item of work in its stream, from 1

// An item of work: returns the error it raised while it ran, if any.
using StreamWork = std::function<cudaError_t()>;

// A point in a stream's work: done when the item `ticket` has run.
struct WorkPoint {
  std::shared_ptr<StreamQueue> queue;
  Ticket ticket;
  bool reached() const;
  void wait() const;
  // Identifies the stream for as long as the process runs (handles are reused).
  uint64_t stream_id() const;
};

// Enqueues `work` on `stream` after `extra` (when given) and the implicit
// ordering of the legacy stream. Returns cudaErrorInvalidResourceHandle for a
// stream that does not exist; `at` receives the point of the new work.
cudaError_t enqueue(cudaStream_t stream, StreamWork work, const WorkPoint* extra = nullptr, WorkPoint* at = nullptr);

// Waits for everything enqueued on `stream` so far (for the legacy stream,
// also for the blocking streams' work before now) and returns the first
// error raised by that work, which is then reported no more.
cudaError_t synchronize_stream(cudaStream_t stream);
// As synchronize_stream, or cudaErrorNotReady without waiting.
cudaError_t query_stream(cudaStream_t stream);
// Waits for the work up to `point` and reports its stream's errors up to it.
cudaError_t synchronize_point(const WorkPoint& point);
// Waits for every stream and reports the first error of any work.
cudaError_t synchronize_device();
// Waits for every stream without reporting anything (before memory is freed).
void wait_for_all_work();
// Forgets every error not yet reported.
void forget_errors();

cudaError_t create_stream(cudaStream_t* stream, bool blocking);
// Waits for the stream's work, then releases it.
cudaError_t destroy_stream(cudaStream_t stream);
bool is_valid_stream(cudaStream_t stream);

}  // namespace ravix_host

#endif
