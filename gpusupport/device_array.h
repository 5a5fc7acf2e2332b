/*
 * Device memory, a stream and the status check for host code that drives
 * kernels: the pipeline, the tests and the benchmarks. Each object releases
 * what it holds when it goes out of scope; a runtime call that fails throws
 * std::runtime_error naming the step (GoogleTest reports it as a failure of
 * the test, a benchmark or the pipeline ends with the message).
 *
 * Worked example: scale three values on the device and read them back.
 *
 *   gpu::DeviceArray<float> x(std::vector<float>{1, 2, 3});  // a device copy
 *   gpu::DeviceArray<float> y(x.count());                    // not initialised
 *   gpu::Stream stream;
 *   gpu::check_cuda(ravix_launch(scale, dim3(1), dim3(32), 0, stream.get(), x.get(), y.get(), 2.0f, 3u),
 *                   "scale");
 *   stream.finish("scale");                    // waits; throws if the kernel failed
 *   std::vector<float> host = y.download();    // {2, 4, 6}
 *
 * Parts of an array move with upload(ptr, count, offset) and
 * download(ptr, count, offset), counted in elements.
 */
#ifndef RAVIX_GPUSUPPORT_DEVICE_ARRAY_H
#define RAVIX_GPUSUPPORT_DEVICE_ARRAY_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravix_gpu_runtime.h"

namespace gpu {

// Throws when a runtime call, launch or launcher did not succeed, naming the
// step. Takes int so that the modules' C launchers' statuses pass unchanged.
inline void check_cuda(int status, const char* step) {
  if (status != cudaSuccess)
    throw std::runtime_error(std::string(step) + ": " + cudaGetErrorString(static_cast<cudaError_t>(status)));
}

// `count` elements of T in device memory. An empty array still holds one
// byte, so that its pointer is never null.
template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t count) : count_(count) {
    check_cuda(cudaMalloc(reinterpret_cast<void**>(&ptr_), bytes() == 0 ? 1 : bytes()), "cudaMalloc");
  }
  explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) { upload(host); }
  DeviceArray(size_t count, const T& fill) : DeviceArray(std::vector<T>(count, fill)) {}
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  ~DeviceArray() { cudaFree(ptr_); }

  T* get() const { return ptr_; }
  size_t count() const { return count_; }
  size_t bytes() const { return count_ * sizeof(T); }

  // Copies `count` host elements to the array from element `offset` on.
  void upload(const T* host, size_t count, size_t offset = 0) {
    check_cuda(cudaMemcpy(ptr_ + offset, host, count * sizeof(T), cudaMemcpyHostToDevice), "upload");
  }
  // Copies `host` to the start of the array.
  void upload(const std::vector<T>& host) { upload(host.data(), host.size()); }
  // Copies `count` elements from element `offset` on to the host.
  void download(T* host, size_t count, size_t offset = 0) const {
    check_cuda(cudaMemcpy(host, ptr_ + offset, count * sizeof(T), cudaMemcpyDeviceToHost), "download");
  }
  std::vector<T> download() const {
    std::vector<T> host(count_);
    download(host.data(), count_);
    return host;
  }
  // Sets every byte to zero.
  void clear() { check_cuda(cudaMemset(ptr_, 0, bytes()), "cudaMemset"); }

 private:
  size_t count_;
  T* ptr_ = nullptr;
};

// A stream of its own, for the length of a stage, a test or a benchmark.
class Stream {
 public:
  Stream() { check_cuda(cudaStreamCreate(&stream_), "cudaStreamCreate"); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { cudaStreamDestroy(stream_); }

  cudaStream_t get() const { return stream_; }
  // Waits for the work queued so far and returns its status.
  cudaError_t synchronize() const { return cudaStreamSynchronize(stream_); }
  // Waits for the work queued so far and throws, naming `step`, if it failed
  // or a launch since the last check did not start.
  void finish(const char* step = "cudaStreamSynchronize") const {
    check_cuda(synchronize(), step);
    check_cuda(cudaGetLastError(), step);
  }

 private:
  cudaStream_t stream_ = nullptr;
};

}  // namespace gpu

#endif  // RAVIX_GPUSUPPORT_DEVICE_ARRAY_H
