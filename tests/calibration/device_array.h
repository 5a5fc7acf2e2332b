/*
 * A device array over the CUDA runtime API that frees itself. A failing
 * runtime call throws, which a test reports as a failure.
 */
#ifndef RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H
#define RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravix_gpu_runtime.h"

/* Turns failed runtime calls into exceptions and ties a device allocation to the lifetime of one
   object, which allocates on construction, copies to and from host vectors and frees on
   destruction. */
inline void check_cuda(cudaError_t status, const char* what) {
  if (status != cudaSuccess) throw std::runtime_error(std::string(what) + ": " + cudaGetErrorString(status));
}

template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t count) : count_(count) {
    /* An empty array still requests one byte, so the allocation size is never zero, while bytes()
       stays 0. */
    check_cuda(cudaMalloc(reinterpret_cast<void**>(&ptr_), bytes() == 0 ? 1 : bytes()), "cudaMalloc");
  }
  /* Once the delegated constructor has finished, a throw from write still runs the destructor and
     frees the memory. */
  explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) { write(host); }
  /* A copy would free the same pointer twice. */
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  ~DeviceArray() { cudaFree(ptr_); }

  T* get() const { return ptr_; }
  size_t bytes() const { return count_ * sizeof(T); }
  void write(const std::vector<T>& host) {
    /* The length comes from host, which must not hold more than count_ values. */
    check_cuda(cudaMemcpy(ptr_, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice), "cudaMemcpy");
  }
  std::vector<T> read() const {
    std::vector<T> host(count_);
    check_cuda(cudaMemcpy(host.data(), ptr_, bytes(), cudaMemcpyDeviceToHost), "cudaMemcpy");
    return host;
  }

 private:
  size_t count_;
  T* ptr_ = nullptr;
};

#endif /* RAVIX_TESTS_CALIBRATION_DEVICE_ARRAY_H */
