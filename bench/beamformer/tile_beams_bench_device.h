// Device copies of benchmark inputs, released when the benchmark ends, and a
// guard that discards standard error while launchers that print run.
#ifndef RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H
#define RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ravix_gpu_runtime.h"

struct DeviceFree {
  void operator()(void* p) const { cudaFree(p); }
};
template <class T>
using DevicePtr = std::unique_ptr<T, DeviceFree>;

// A device array of `count` elements, filled from `host` when given; stops the
// benchmark program when the runtime cannot provide it.
template <class T>
DevicePtr<T> device_array(size_t count, const std::vector<T>* host = nullptr) {
  void* p = nullptr;
  if (cudaMalloc(&p, count * sizeof(T)) != cudaSuccess ||
      (host != nullptr && cudaMemcpy(p, host->data(), count * sizeof(T), cudaMemcpyHostToDevice) != cudaSuccess)) {
    std::fprintf(stderr, "benchmark: device memory unavailable\n");
    std::exit(1);
  }
  return DevicePtr<T>(static_cast<T*>(p));
}
template <class T>
DevicePtr<T> device_copy(const std::vector<T>& host) {
  return device_array<T>(host.size(), &host);
}

// Sends standard error to /dev/null for its lifetime.
class SilencedStderr {
 public:
  SilencedStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~SilencedStderr() {
    dup2(saved_, 2);
    close(saved_);
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_;
};

#endif  // RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H
