// Linked into the test executables of the nvcc build: with no usable CUDA
// device every test of the executable is reported as skipped (never passed).
#include <gtest/gtest.h>

#include <cuda_runtime.h>

namespace {

class RequireDevice : public ::testing::Environment {
 public:
  void SetUp() override {
    int count = 0;
    cudaError_t status = cudaGetDeviceCount(&count);
    if (status != cudaSuccess || count == 0) {
      GTEST_SKIP() << "no CUDA device: " << cudaGetErrorString(status);
    }
  }
};

const ::testing::Environment* const require_device =
    ::testing::AddGlobalTestEnvironment(new RequireDevice);

}  // namespace
