// The sizes that ravix_pipeline accepts against what the beamformer's
// transposes can launch: the option check must refuse exactly the shapes
// whose shared-memory tiles do not fit, for every antenna count.
#include <gtest/gtest.h>

#include "device_array.h"
#include "observation.h"
#include "ravix_cuda.h"

namespace {

pipeline::ObservationSize shape(uint32_t nant, uint32_t nchan) {
  pipeline::ObservationSize s;
  s.nant = nant;
  s.nchan = nchan;
  s.ndat = 2048;
  s.nblock = 1;
  return s;
}

// Launches the two transposes whose tiles grow with the channel count on
// one tile's worth of samples; true when both ran.
bool transposes_run(uint32_t nant, uint32_t nchan) {
  gpu::Stream stream;
  gpu::DeviceArray<uint16_t> tfs(uint64_t{32} * nchan * nant, 0), fst(uint64_t{32} * nchan * nant);
  gpu::DeviceArray<uint16_t> ft(uint64_t{128} * nchan, 0), tf(uint64_t{128} * nchan);
  const int to_fst = ravix_input_transpose_TFS_to_FST(stream.get(), tfs.get(), fst.get(), tfs.bytes(), nchan, nant);
  const int to_tf = ravix_input_transpose_FT_to_TF(stream.get(), ft.get(), tf.get(), ft.bytes(), nchan);
  const cudaError_t synchronised = stream.synchronize();
  (void)cudaGetLastError();  // a refused launch is expected here, not a fault of later tests
  return to_fst == cudaSuccess && to_tf == cudaSuccess && synchronised == cudaSuccess;
}

TEST(SizeLimits, LargestAcceptedChannelCountRunsAndOneMoreIsRefusedAndCannotRun) {
  for (uint32_t nant = 2; nant <= 16; ++nant) {
    SCOPED_TRACE("antennas " + std::to_string(nant));
    uint32_t largest = 0;
    while (largest <= 256 && pipeline::check_size(shape(nant, largest + 1)).empty()) ++largest;
    ASSERT_GE(largest, 1u);
    EXPECT_TRUE(transposes_run(nant, largest)) << largest << " channels accepted but cannot run";
    EXPECT_FALSE(transposes_run(nant, largest + 1)) << largest + 1 << " channels refused but would run";
  }
}

}  // namespace
