// The beamformer module registers its 17 kernels and its constant table with
// the runtime when it is loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ravix_cuda.h"

namespace {

#ifndef RAVIX_REAL_CUDA
TEST(ModuleKernels, RegistersEveryKernelAndTheScaleTable) {
  // A call into the module makes the program load it (a refused call, which
  // enqueues nothing).
  ASSERT_EQ(ravix_tie_beam(nullptr, nullptr, nullptr, nullptr, 1024, 0), cudaErrorInvalidValue);
  EXPECT_THAT(ravix_host::registered_kernels("ravix_cuda"),
              ::testing::UnorderedElementsAre(
                  "input_transpose_TFS_to_FST", "input_transpose_FT_to_TF_kernel", "input_transpose_FST_to_STF",
                  "input_delay", "input_rephase", "input_rephase_TFS", "ravix_input_ant_sum_kernel",
                  "tile_beams_kernel_32", "tile_beams_kernel_2048_test", "tie_beam_kernel", "tile_beams_kernel",
                  "tile_beams_kernel_64_blk", "tile_beams_kernel_32_blk", "tile_beams_kernel_512",
                  "tile_beams_kernel_1024_test", "tile_beams_kernel_1024_4pt", "tile_beams_kernel_1024_8pt"));
  const std::vector<ravix_host::SymbolInfo> symbols = ravix_host::registered_symbols("ravix_cuda");
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "d_ant_scales");
  EXPECT_EQ(symbols[0].size, 64u);
}
#endif

}  // namespace
