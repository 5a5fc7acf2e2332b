/*
 * cuFFT's single-precision complex transforms on the host execution layer,
 * computed by FFTW: the same names, types, values and meanings as the
 * toolkit's <cufft.h>, so that code including <cufft.h> builds unchanged
 * against either. Only this directory's build puts this header on the
 * include path; the nvcc build finds the toolkit's.
 *
 * Supported: complex-to-complex plans of one dimension (cufftPlan1d, and
 * cufftPlanMany with rank 1 in the basic or the advanced layout), in place
 * or out of place, unnormalised in both directions as cuFFT. A transform is
 * enqueued on the plan's stream (cufftSetStream; the legacy stream by
 * default) and runs in order with the stream's other work: the call returns
 * at once. Other transform types and ranks answer CUFFT_NOT_IMPLEMENTED.
 */
#ifndef RAVIX_HOSTGPU_CUFFT_H
#define RAVIX_HOSTGPU_CUFFT_H

#include "host_cuda_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum cufftResult_t {
  CUFFT_SUCCESS = 0x0,
  CUFFT_INVALID_PLAN = 0x1,
  CUFFT_ALLOC_FAILED = 0x2,
  CUFFT_INVALID_TYPE = 0x3,
  CUFFT_INVALID_VALUE = 0x4,
  CUFFT_INTERNAL_ERROR = 0x5,
  CUFFT_EXEC_FAILED = 0x6,
  CUFFT_SETUP_FAILED = 0x7,
  CUFFT_INVALID_SIZE = 0x8,
  CUFFT_UNALIGNED_DATA = 0x9,
  CUFFT_INVALID_DEVICE = 0xB,
  CUFFT_NO_WORKSPACE = 0xD,
  CUFFT_NOT_IMPLEMENTED = 0xE,
  CUFFT_NOT_SUPPORTED = 0x10
} cufftResult;

typedef enum cufftType_t {
  CUFFT_R2C = 0x2a,
  CUFFT_C2R = 0x2c,
  CUFFT_C2C = 0x29,
  CUFFT_D2Z = 0x6a,
  CUFFT_Z2D = 0x6c,
  CUFFT_Z2Z = 0x69
} cufftType;

typedef float cufftReal;
typedef float2 cufftComplex;
typedef int cufftHandle;

#define CUFFT_FORWARD -1
#define CUFFT_INVERSE 1

/* `batch` transforms of `nx` points, each row following the last. */
cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch);

/* `batch` transforms of n[0] points. With inembed and onembed both given,
 * point x of transform b is at b * idist + x * istride of the input (and
 * likewise of the output); with either null, the rows are contiguous and the
 * strides and distances are ignored, as cuFFT does. */
cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                          int ostride, int odist, cufftType type, int batch);

cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream);

/* direction CUFFT_FORWARD (exponent -i) or CUFFT_INVERSE (+i); idata ==
 * odata transforms in place. */
cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction);

cufftResult cufftDestroy(cufftHandle plan);

#ifdef __cplusplus
}
#endif

#endif /* RAVIX_HOSTGPU_CUFFT_H */
