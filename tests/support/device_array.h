// Device arrays and streams for the tests and benchmarks, through the CUDA
// runtime API only. Each releases what it holds when it goes out of scope. A
// runtime call that fails throws std::runtime_error: GoogleTest reports it as
// a failure of the test, and it ends a benchmark program.
//
//   DeviceArray<float> in(std::vector<float>{1, 2, 3});  // a device copy
//   DeviceArray<float> out(3);                           // not initialised
//   DeviceStream stream;
//   cudaMemcpyAsync(out.get(), in.get(), in.bytes(), cudaMemcpyDeviceToDevice, stream.get());
//   ASSERT_EQ(stream.synchronize(), cudaSuccess);
//   std::vector<float> copy = out.read();
#ifndef RAVIX_TESTS_SUPPORT_DEVICE_ARRAY_H
#define RAVIX_TESTS_SUPPORT_DEVICE_ARRAY_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravix_gpu_runtime.h"

inline void check_cuda(cudaError_t status, const char* what) {
  if (status != cudaSuccess) throw std::runtime_error(std::string(what) + ": " + cudaGetErrorString(status));
}

// `count` elements of T in device memory. An empty array still holds one
// byte, so that its pointer is never null.
template <class T>
class DeviceArray {
 public:
  explicit DeviceArray(size_t count) : count_(count) {
    check_cuda(cudaMalloc(reinterpret_cast<void**>(&ptr_), bytes() == 0 ? 1 : bytes()), "cudaMalloc");
  }
  explicit DeviceArray(const std::vector<T>& host) : DeviceArray(host.size()) { write(host); }
  DeviceArray(size_t count, const T& fill) : DeviceArray(std::vector<T>(count, fill)) {}
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
  ~DeviceArray() { cudaFree(ptr_); }

  T* get() const { return ptr_; }
  size_t bytes() const { return count_ * sizeof(T); }
  // Copies `host` to the start of the array.
  void write(const std::vector<T>& host) {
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

// A stream of its own, for a test fixture, a test or a benchmark.
class DeviceStream {
 public:
  DeviceStream() { check_cuda(cudaStreamCreate(&stream_), "cudaStreamCreate"); }
  DeviceStream(const DeviceStream&) = delete;
  DeviceStream& operator=(const DeviceStream&) = delete;
  ~DeviceStream() { cudaStreamDestroy(stream_); }

  cudaStream_t get() const { return stream_; }
  // Waits for the work queued so far and returns its status.
  cudaError_t synchronize() const { return cudaStreamSynchronize(stream_); }
  // Waits for the work queued so far and throws if it failed.
  void finish() const { check_cuda(synchronize(), "cudaStreamSynchronize"); }

 private:
  cudaStream_t stream_ = nullptr;
};

#endif  // RAVIX_TESTS_SUPPORT_DEVICE_ARRAY_H
