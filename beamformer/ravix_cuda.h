/*
 * ravix_cuda: the GPU beamformer. Plain launch functions over device buffers
 * of complex 8-bit voltages. Each enqueues one kernel (or one copy) on the
 * caller's stream and returns the CUDA runtime's status of the first failing
 * step, 0 on success; the caller synchronises.
 *
 * Counts: `bytes` is the size of the input buffer; ndat = bytes / (2 * nchan
 * * nant) time samples per signal (bytes / (2 * nant) for the single-channel
 * launchers), any remainder ignored.
 */
#ifndef RAVIX_CUDA_H
#define RAVIX_CUDA_H

#include <stdint.h>

#include "ravix_gpu_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads `nbytes` bytes of per-antenna scales (floats, antenna 0 first) into the
 * 16-entry constant table read by the rephasing kernels; more than 64 bytes are
 * refused with the runtime's error. */
int ravix_input_rephase_scales(cudaStream_t stream, const float* scales, size_t nbytes);

/* Reorders whole buffers of sample words: TFS -> FST, FT -> TF, FST -> STF, for
 * any ndat. A tile beyond the per-block shared memory fails at launch; zero
 * nchan or nant returns cudaErrorInvalidValue. */
int ravix_input_transpose_TFS_to_FST(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan,
                                     uint32_t nant);
/* As ravix_input_transpose_TFS_to_FST, with the same result, through a tile
 * whose rows are padded by up to 3 words: its reads then have no shared-memory
 * bank conflicts (32-way unpadded when nchan * nant is a multiple of 64), for
 * up to 6 bytes more shared memory per time sample of the tile. */
int ravix_input_transpose_TFS_to_FST_padded(cudaStream_t stream, const void* in, void* out, uint64_t bytes,
                                            uint32_t nchan, uint32_t nant);
int ravix_input_transpose_FT_to_TF(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan);
int ravix_input_transpose_FST_to_STF(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan,
                                     uint32_t nant);

/* Rephasing in place (FST with 32 phasors per channel, or TFS with computed
 * phasors) and the sum of the antennas of even index (FST -> FT). Zero nchan or
 * nant, and more than 16 antennas for the rephasing, return
 * cudaErrorInvalidValue. */
int ravix_input_rephase(cudaStream_t stream, void* buffer, const float2* phasors, uint64_t bytes, uint32_t nchan,
                        uint32_t nant);
int ravix_input_rephase_TFS(cudaStream_t stream, void* buffer, uint64_t bytes, uint32_t nchan, uint32_t nant,
                            uint32_t chan_offset);
int ravix_input_sum_ant(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan, uint32_t nant);

/* Fractional delays of every signal of an FST buffer with a sinc filter. */
int ravix_input_delay_fractional(cudaStream_t stream, const void* in, void* out, const int8_t* overlap,
                                 const float* delays, uint64_t bytes, uint32_t nchan, uint32_t nant, uint32_t ntap);

/* Fan beams of one channel (ST sample pair words). */
int ravix_tile_beams_precomp(cudaStream_t stream, const void* in, float* out, const float* phasors, uint64_t bytes,
                             uint32_t nbeam, uint32_t nant);
int ravix_tile_beams(cudaStream_t stream, const void* in, float* out, const float* beam_values,
                     const float* antenna_values, uint64_t bytes, uint32_t nbeam, uint32_t nant);

/* Tied-array beam of one channel: complex float voltage per time sample. */
int ravix_tie_beam(cudaStream_t stream, const void* in, float2* out, const float2* phasors, uint64_t bytes,
                   uint32_t nant);

#ifdef __cplusplus
}
#endif

#endif /* RAVIX_CUDA_H */
