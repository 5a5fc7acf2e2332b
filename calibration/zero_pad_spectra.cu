/* Spectra zero-padded in their middle, between the positive and the negative
 * frequencies: the inverse transform of a padded row interpolates the lags. */
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kThreads = 32;

}  // namespace

/* Block r = row: its threads walk the padded points, each taking the
 * spectrum's value of that point or zero. */
__global__ void __launch_bounds__(kThreads)
    zero_pad_spectra_kernel(const float2* in, float2* out, uint32_t npt, uint32_t padded) {
  const float2* spectrum = in + uint64_t{blockIdx.x} * npt;
  float2* row = out + uint64_t{blockIdx.x} * padded;
  const uint32_t head = npt / 2;           /* frequencies 0 .. npt/2 - 1 */
  const uint32_t shift = padded - npt;     /* of the negative frequencies */
  for (uint32_t p = threadIdx.x; p < padded; p += blockDim.x) {
    float2 v = make_float2(0.0f, 0.0f);
    if (p < head) v = spectrum[p];
    else if (p >= head + shift) v = spectrum[p - shift];
    row[p] = v;
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, zero_pad_spectra_kernel, 0)

extern "C" int ravix_zero_pad_spectra(const float2* in, float2* out, uint32_t nrow, uint32_t npt, uint32_t padded,
                                      cudaStream_t stream) {
  /* No row, or a padded row shorter than the spectrum: nothing to launch. */
  if (nrow == 0 || padded < npt) return 0;
  (void)ravix_launch(zero_pad_spectra_kernel, dim3(nrow), dim3(kThreads), 0, stream, in, out, npt, padded);
  return 0;
}
