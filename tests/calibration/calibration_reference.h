/*
 * Plain single-threaded references of the calibration kernels, written from
 * their arithmetic (index formulas and summation orders), not their tiling.
 * Shared by the differential tests and the benchmarks.
 */
#ifndef RAVIX_TESTS_CALIBRATION_REFERENCE_H
#define RAVIX_TESTS_CALIBRATION_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ravix_calib_cuda.h"

namespace calib_ref {

std::vector<float> byte_to_float(const std::vector<int8_t>& in);

/* TS bytes of nant antennas to ST float2: x = second byte, y = first byte. */
std::vector<float2> transpose_TS_to_ST(const std::vector<uint8_t>& in, uint32_t nant);

/* TFS bytes (nchan channels of nant antennas) to FTS bytes. */
std::vector<uint8_t> transpose_TFS_to_FTS(const std::vector<uint8_t>& in, uint32_t nchan, uint32_t nant);

/* Rows of npt values to rows of `padded`: zeros between the first npt / 2
 * values and the rest. */
std::vector<float2> zero_pad_spectra(const std::vector<float2>& in, uint32_t nrow, uint32_t npt, uint32_t padded);

void accumulate_cp_spectra(const std::vector<float2>& in, std::vector<float2>& out,
                           const std::vector<ravix_baseline_t>& baselines, uint32_t nchan, uint32_t ndat,
                           uint32_t ant_stride);

std::vector<float2> multiply_baselines(const std::vector<float2>& in, const std::vector<ravix_baseline_t>& baselines,
                                       uint32_t npt);

void static_delay(const std::vector<float2>& in, uint32_t nrow, uint32_t npt, std::vector<float>& delays,
                  std::vector<float>& snrs);

void accumulate_bandpass(const std::vector<float2>& in, std::vector<float2>& out, uint32_t nant, uint32_t ant_stride,
                         uint32_t nchan);

/* In-place excision of ST data of nant antennas with ndat samples each. */
void skzap(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M, float lower, float upper);
/* As skzap, returning one flag per window (antenna slowest): 1 when zeroed. */
std::vector<uint8_t> skzap_flagged(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M, float lower,
                                   float upper);
void skzap2(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M);

/* Accepted SK range of windows of 2^w samples (w < 20). */
float sk_lower_limit(uint32_t w);
float sk_upper_limit(uint32_t w);

}  // namespace calib_ref

#endif /* RAVIX_TESTS_CALIBRATION_REFERENCE_H */
