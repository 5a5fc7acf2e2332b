// Kernel launch: the configuration is checked as a device checks it and the
// launch returns; the grid is work of its stream. When its turn comes, the
// blocks run in parallel on a pool of worker threads, the thread that runs
// the stream's work too. An error while the blocks run is kept for the next
// synchronising call that covers the launch.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "block_runner.h"
#include "instrument/hooks.h"
#include "runtime_state.h"
#include "stream.h"

namespace ravix_host {
namespace {

constexpr size_t kSharedBytesPerBlock = 48 * 1024;

struct Job {
  Job(void* c, void (*r)(void*)) : closure(c), release(r) {}
  ~Job() { release(closure); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void* closure;              // the kernel's body with its arguments, owned
  void (*release)(void*);
  KernelInfo kernel;
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  void (*trampoline)(void*);
  uint64_t nblocks;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> finished{0};
  std::atomic<bool> deadlocked{false};
  instrument_hooks::Launch* trace = nullptr;  // set in the instrumented build only
  std::mutex mutex;
  std::condition_variable all_finished;
};

BlockCoordinates coordinates(const Job& job, uint64_t linear) {
  uint64_t gx = job.grid.x, gy = job.grid.y;
  uint3 idx{static_cast<unsigned>(linear % gx), static_cast<unsigned>((linear / gx) % gy),
            static_cast<unsigned>(linear / (gx * gy))};
  return BlockCoordinates{idx, job.block, job.grid};
}

void report_deadlock(const Job& job, const BlockCoordinates& c) {
  std::fprintf(stderr,
               "ravix host layer: kernel %s deadlocked in block (%u,%u,%u): its waiting threads can never all be "
               "released\n",
               job.kernel.name.c_str(), c.block_idx.x, c.block_idx.y, c.block_idx.z);
}

// Claims and runs blocks of `job` until none is left. After a deadlock the
// remaining blocks are skipped.
void run_blocks(Job& job) {
  instrument_hooks::enter_launch(job.trace);
  for (uint64_t b; (b = job.next.fetch_add(1)) < job.nblocks;) {
    if (!job.deadlocked.load()) {
      BlockCoordinates c = coordinates(job, b);
      if (run_block(c, job.shared_bytes, job.trampoline, job.closure) == BlockOutcome::deadlocked &&
          !job.deadlocked.exchange(true))
        report_deadlock(job, c);
    }
    if (job.finished.fetch_add(1) + 1 == job.nblocks) {
      std::lock_guard lock(job.mutex);
      job.all_finished.notify_all();
    }
  }
}

// Workers that help with the blocks of any launch. They live as long as the
// process: a stream may still run a launch while the process exits.
class WorkerPool {
 public:
  WorkerPool() {
    unsigned n = std::max(1u, std::thread::hardware_concurrency()) - 1;
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { serve(); });
  }

  void run(const std::shared_ptr<Job>& job) {
    if (!workers_.empty() && job->nblocks > 1) {
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
      }
      wake_.notify_all();
    }
    run_blocks(*job);
    std::unique_lock lock(job->mutex);
    job->all_finished.wait(lock, [&] { return job->finished.load() == job->nblocks; });
  }

 private:
  void serve() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !jobs_.empty(); });
        job = jobs_.front();
        if (job->next.load() >= job->nblocks) {
          jobs_.pop_front();
          continue;
        }
      }
      run_blocks(*job);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::vector<std::thread> workers_;
};

WorkerPool& pool() {
  static WorkerPool& p = *new WorkerPool;
  return p;
}

cudaError_t check_configuration(const KernelInfo& kernel, dim3 grid, dim3 block, size_t shared_bytes) {
  uint64_t threads = uint64_t{block.x} * block.y * block.z;
  if (threads == 0 || threads > 1024 || block.x > 1024 || block.y > 1024 || block.z > 64)
    return cudaErrorInvalidConfiguration;
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535)
    return cudaErrorInvalidConfiguration;
  if (kernel.static_shared_bytes + shared_bytes > kSharedBytesPerBlock) return cudaErrorInvalidValue;
  return cudaSuccess;
}

}  // namespace

cudaError_t launch_erased(const void* kernel, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream,
                          void (*trampoline)(void*), void* closure, void (*release)(void*)) {
  auto job = std::make_shared<Job>(closure, release);
  if (!find_kernel(kernel, &job->kernel)) return record(cudaErrorInvalidDeviceFunction);
  if (!is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  cudaError_t status = check_configuration(job->kernel, grid, block, shared_bytes);
  if (status != cudaSuccess) return record(status);
  job->grid = grid;
  job->block = block;
  job->shared_bytes = shared_bytes;
  job->trampoline = trampoline;
  job->nblocks = uint64_t{grid.x} * grid.y * grid.z;
  return enqueue(stream, [job] {
    job->trace = instrument_hooks::launch_begin(job->kernel, job->grid, job->block, job->shared_bytes);
    pool().run(job);
    return instrument_hooks::launch_end(job->trace, job->deadlocked.load() ? cudaErrorLaunchTimeout : cudaSuccess);
  });
}

}  // namespace ravix_host
