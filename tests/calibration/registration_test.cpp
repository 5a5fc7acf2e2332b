// The module's kernels are known to the runtime by name once it is loaded.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstddef>

#include "ravix_calib_cuda.h"

namespace {

#ifndef RAVIX_REAL_CUDA
TEST(CalibrationModule, RegistersItsNineKernelsAndNoConstantTable) {
  // A call (a search over no rows) links the module into this program.
  EXPECT_EQ(ravix_static_delay(nullptr, nullptr, nullptr, 0, 2, nullptr), 0);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_THAT(ravix_host::registered_kernels("ravix_calib_cuda"),
              ::testing::UnorderedElementsAre("byte_to_float_kernel", "transpose_TS_to_ST_kernel",
                                              "accumulate_cp_spectra_kernel", "multiply_baselines_kernel",
                                              "static_delay_kernel", "accumulate_bandpass_kernel",
                                              "ravix_skzap_kernel", "ravix_skcompute_kernel",
                                              "ravix_skmask_kernel", "transpose_TFS_to_FTS_kernel",
                                              "zero_pad_spectra_kernel"));
  EXPECT_TRUE(ravix_host::registered_symbols("ravix_calib_cuda").empty());
}
#endif

// Callers are C programs: the record has the C layout of two 32-bit indices.
TEST(CalibrationModule, BaselineRecordIsTwoPackedIndices) {
  EXPECT_EQ(sizeof(ravix_baseline_t), 8u);
  EXPECT_EQ(offsetof(ravix_baseline_t, ant_b), 4u);
}

}  // namespace
