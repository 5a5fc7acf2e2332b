// FFTW plans for graftel's transforms, made once per length and kept, and
// the aligned array each thread transforms in.
#ifndef GRAFTEL_FFT_PLANS_H
#define GRAFTEL_FFT_PLANS_H

#include <fftw3.h>

#include <cstdint>

namespace graftel {

enum class Transform {
  ComplexMinus,   // complex, exp(-2 pi i jm/N)
  ComplexPlus,    // complex, exp(+2 pi i jm/N)
  RealToComplex,  // N real values to N/2 + 1 complex bins, exp(-2 pi i jm/N)
  ComplexToReal,  // the inverse of the above, unnormalised
};

// This thread's work array of at least `floats` floats, aligned as FFTW's
// vector code needs; it is kept and reused by the thread's later calls.
float *work_array(uint64_t floats);

// The in-place plan of `kind` for `length` points (complex points for the
// complex kinds, real values for the real ones), made on first use and
// shared by every thread; lengths beyond FFTW's int range end the program
// with a message on standard error. It runs with fftwf_execute_dft / _r2c / _c2r on
// any array from work_array of the size it was made with.
fftwf_plan cached_plan(Transform kind, uint64_t length);

}  // namespace graftel

#endif
