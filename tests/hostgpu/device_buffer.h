// A device allocation for the length of a test, copied in and out whole.
#ifndef RAVIX_TESTS_HOSTGPU_DEVICE_BUFFER_H
#define RAVIX_TESTS_HOSTGPU_DEVICE_BUFFER_H

#include <vector>

#include "ravix_gpu_runtime.h"

// Allocates with cudaMalloc, fills the memory by copying a host vector of n copies of fill, and
// frees it in the destructor. Copying is deleted because two objects holding the same p_ would
// both free it.
template <class T>
class DeviceBuffer {
 public:
  explicit DeviceBuffer(size_t n, T fill = T{}) : n_(n) {
    cudaMalloc(reinterpret_cast<void**>(&p_), n * sizeof(T));
    std::vector<T> host(n, fill);
    cudaMemcpy(p_, host.data(), n * sizeof(T), cudaMemcpyHostToDevice);
  }
  ~DeviceBuffer() { cudaFree(p_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  T* get() const { return p_; }
  std::vector<T> read() const {
    std::vector<T> host(n_);
    cudaMemcpy(host.data(), p_, n_ * sizeof(T), cudaMemcpyDeviceToHost);
    return host;
  }

 private:
  size_t n_;
  T* p_ = nullptr;
};

#endif
