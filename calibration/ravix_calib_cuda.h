/*
 * ravix_calib_cuda: GPU calibration products. Plain launch functions over
 * device buffers: 8-bit sample conversion, cross-power spectra and baseline
 * products, delay search, bandpass sums and spectral-kurtosis excision.
 *
 * Every launcher only enqueues work on the caller's stream (the last
 * argument) and returns at once; the caller synchronises. Launch failures
 * are not reported: the launchers with a result always return 0 and the
 * work of a failed launch is simply not done. Errors while a kernel runs
 * surface at the caller's next synchronising runtime call.
 */
#ifndef RAVIX_CALIB_CUDA_H
#define RAVIX_CALIB_CUDA_H

#include <stdint.h>

#include "ravix_gpu_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One baseline: an ordered pair of antenna indices (8 bytes). */
typedef struct ravix_baseline_t {
  uint32_t ant_a;
  uint32_t ant_b;
} ravix_baseline_t;

/* out[i] = (in[i] + 0.5) / 127.5 for the first n (modulo 2^32) signed bytes. */
int ravix_byte_to_float(const int8_t* in, float* out, uint64_t n, cudaStream_t stream);

/* Complex 8-bit samples in TS order (`bytes` long, nant antennas) to float2
 * in ST order: x = second byte, y = first byte, unscaled. ndat = bytes /
 * (2 * nant) must be a multiple of 32. */
int ravix_transpose_TS_to_ST(const void* in, float2* out, uint64_t bytes, uint32_t nant, cudaStream_t stream);

/* Complex 8-bit samples in TFS order (`bytes` long, nchan channels of nant
 * antennas) to FTS order, channel slowest: the TS samples of each channel
 * contiguous. `in` and `out` are 2-byte aligned and do not overlap. */
int ravix_transpose_TFS_to_FTS(const void* in, void* out, uint64_t bytes, uint32_t nchan, uint32_t nant,
                               cudaStream_t stream);

/* Adds sum_t conj(x_a) * x_b / nchan^2 to row k (nchan values) of `out` for
 * every baseline k = (a, b); `in` holds antenna a at a * ant_stride, time
 * slower and channel faster. nchan <= maxThreadsPerBlock or a multiple of it. */
int ravix_accumulate_cp_spectra(const float2* in, float2* out, const ravix_baseline_t* baselines, uint32_t nchan,
                                uint32_t ndat, uint32_t nbaseline, uint32_t ant_stride, cudaStream_t stream);

/* Row k of `out` (npt values) = x_a * conj(x_b) for baseline k = (a, b);
 * `in` holds npt values per antenna. */
int ravix_multiply_baselines(float2* out, const float2* in, const ravix_baseline_t* baselines, uint32_t npt,
                             uint32_t nbaseline, cudaStream_t stream);

/* Per row of npt values (npt >= 2): the parabola-refined peak position as a
 * signed offset in [-npt/2, npt - npt/2) and the peak's signal-to-noise. */
int ravix_static_delay(const float2* in, float* delays, float* snrs, uint32_t nrow, uint32_t npt,
                       cudaStream_t stream);

/* Row r of `out` (padded values) from row r of `in` (npt values, frequency 0
 * first, negative frequencies last): the first npt / 2 values, zeros, then
 * the remaining npt - npt / 2 values at the end. padded >= npt. */
int ravix_zero_pad_spectra(const float2* in, float2* out, uint32_t nrow, uint32_t npt, uint32_t padded,
                           cudaStream_t stream);

/* Adds the sum over time of every channel of every antenna to `out` (nant
 * rows of nchan values); nchan <= maxThreadsPerBlock. */
int ravix_accumulate_bandpass(const float2* in, float2* out, uint32_t nant, uint32_t ant_stride, uint32_t nchan,
                              cudaStream_t stream);

/* Zeroes in place every window of M samples (per antenna of ST data) whose
 * spectral-kurtosis estimate lies below `lower` or above `upper`.
 * M <= maxThreadsPerBlock. */
void ravix_skzap(float2* data, uint64_t bytes, uint32_t nant, uint32_t M, float lower, float upper,
                 cudaStream_t stream);

/* As ravix_skzap, and records each window's decision: flags[a * (ndat / M)
 * + w] = 1 when window w of antenna a was zeroed, 0 when it was kept. */
void ravix_skzap_flagged(float2* data, uint8_t* flags, uint64_t bytes, uint32_t nant, uint32_t M, float lower,
                         float upper, cudaStream_t stream);

/* Two-stage excision: sums of every window of M samples, then windows of 1,
 * 2, 4, ... consecutive sums tested against built-in limits; every sum of a
 * failing window is zeroed. `*scratch` / `*scratch_bytes` are the caller's
 * device array and its size (null / 0 at first); the launcher enlarges them
 * when a call needs more, and the caller frees the array when done.
 * M <= 1024 or a multiple of 1024. The mask keeps one byte per window in one
 * block's shared memory: beyond 49152 windows per antenna (48 KiB) it cannot
 * launch and the data is left unchanged. */
void ravix_skzap2(float2* data, float2** scratch, uint64_t* scratch_bytes, uint64_t bytes, uint32_t nant,
                  uint32_t M, cudaStream_t stream);

#ifdef __cplusplus
}
#endif

#endif /* RAVIX_CALIB_CUDA_H */
