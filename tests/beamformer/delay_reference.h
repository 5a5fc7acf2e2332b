// Plain reference of the fractional delay filter, written from its maths:
// y(t) = sum over k of h(k) x(t - E + k) for every signal of an FST buffer.
#ifndef RAVIX_TESTS_BEAMFORMER_DELAY_REFERENCE_H
#define RAVIX_TESTS_BEAMFORMER_DELAY_REFERENCE_H

#include <cstdint>
#include <vector>

// Tap k of the sinc filter of `ntap` taps for delay `delay`.
float reference_sinc_tap(uint32_t k, uint32_t ntap, float delay);

// Delays every signal (f * nant + s) of the FST buffer `in` (pairs of bytes,
// real first) of ndat samples per signal. `overlap` holds ntap samples per
// signal; element j of a slot lies E - j samples before the buffer.
std::vector<int8_t> reference_delay(const std::vector<int8_t>& in, const std::vector<int8_t>& overlap,
                                    const std::vector<float>& delays, uint32_t nchan, uint32_t nant, uint64_t ndat,
                                    uint32_t ntap);

#endif  // RAVIX_TESTS_BEAMFORMER_DELAY_REFERENCE_H
