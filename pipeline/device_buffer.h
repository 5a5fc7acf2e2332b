// Device memory owned for the length of a stage, and the one way the
// pipeline turns a runtime status into an error.
#ifndef RAVIX_PIPELINE_DEVICE_BUFFER_H
#define RAVIX_PIPELINE_DEVICE_BUFFER_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravix_gpu_runtime.h"

namespace pipeline {

// Throws when a runtime call or launch did not succeed, naming the step.
inline void check_cuda(int status, const char *step) {
  if (status != 0)
    throw std::runtime_error(std::string(step) + ": " + cudaGetErrorString(static_cast<cudaError_t>(status)));
}

template <typename T>
class DeviceBuffer {
 public:
  explicit DeviceBuffer(size_t count) : count_(count) {
    check_cuda(cudaMalloc(reinterpret_cast<void **>(&ptr_), bytes()), "cudaMalloc");
  }
  ~DeviceBuffer() { cudaFree(ptr_); }
  DeviceBuffer(const DeviceBuffer &) = delete;
  DeviceBuffer &operator=(const DeviceBuffer &) = delete;

  T *get() const { return ptr_; }
  size_t count() const { return count_; }
  size_t bytes() const { return count_ * sizeof(T); }

  void upload(const T *host, size_t count, size_t offset = 0) {
    check_cuda(cudaMemcpy(ptr_ + offset, host, count * sizeof(T), cudaMemcpyHostToDevice), "upload");
  }
  void download(T *host, size_t count, size_t offset = 0) const {
    check_cuda(cudaMemcpy(host, ptr_ + offset, count * sizeof(T), cudaMemcpyDeviceToHost), "download");
  }
  std::vector<T> download_all() const {
    std::vector<T> host(count_);
    download(host.data(), count_);
    return host;
  }
  void clear() { check_cuda(cudaMemset(ptr_, 0, bytes()), "cudaMemset"); }

 private:
  size_t count_;
  T *ptr_ = nullptr;
};

// A stream for the life of a stage.
class Stream {
 public:
  Stream() { check_cuda(cudaStreamCreate(&stream_), "cudaStreamCreate"); }
  ~Stream() { cudaStreamDestroy(stream_); }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  cudaStream_t get() const { return stream_; }
  // Waits for the enqueued work and reports an error raised while it ran.
  void synchronise(const char *step) const {
    check_cuda(cudaStreamSynchronize(stream_), step);
    check_cuda(cudaGetLastError(), step);
  }

 private:
  cudaStream_t stream_ = nullptr;
};

}  // namespace pipeline

#endif
