/*
 * Picks one channel of one signal out of the interleaved frames, transforms it block by block with
 * single-precision FFTW and adds up the power of every bin. The two deleters let unique_ptr own
 * FFTW's buffers and plan.
 */
#include "fine_spectrum.h"

#include <fftw3.h>
#include <memory>
#include <new>

namespace {

struct FftwFree {
  void operator()(void *p) const { fftwf_free(p); }
};
struct PlanDestroy {
  void operator()(fftwf_plan_s *p) const { fftwf_destroy_plan(p); }
};

}  // namespace

std::vector<float> fine_spectrum(const int8_t *tfs, uint64_t nsamp, unsigned nchan, unsigned nsig, unsigned channel,
                                 unsigned signal, unsigned npt) {
  const std::unique_ptr<fftwf_complex, FftwFree> in{fftwf_alloc_complex(npt)};
  const std::unique_ptr<fftwf_complex, FftwFree> out{fftwf_alloc_complex(npt)};
  if (!in || !out) throw std::bad_alloc();
  // Declared after the buffers, so it is destroyed before them.
  const std::unique_ptr<fftwf_plan_s, PlanDestroy> plan{
      fftwf_plan_dft_1d(static_cast<int>(npt), in.get(), out.get(), FFTW_FORWARD, FFTW_ESTIMATE)};
  // Sums in double: many blocks of similar power would lose the small ones.
  std::vector<double> sum(npt, 0.0);
  const uint64_t frame = uint64_t{2} * nchan * nsig;
  // With 4 channels and 2 signals a frame is 16 bytes, and channel 1 of signal 1 starts at byte 6.
  const int8_t *sample = tfs + 2 * (uint64_t{channel} * nsig + signal);
  const double points = npt;
  const double scale = 1.0 / (points * points);
  for (uint64_t b = 0; b < nsamp / npt; ++b) {
    // sample is not reset between blocks; it runs on through the frames.
    for (unsigned t = 0; t < npt; ++t, sample += frame) {
      in.get()[t][0] = sample[0];
      in.get()[t][1] = sample[1];
    }
    fftwf_execute(plan.get());
    for (unsigned k = 0; k < npt; ++k) {
      const double re = out.get()[k][0], im = out.get()[k][1];
      sum[k] += (re * re + im * im) * scale;
    }
  }
  return {sum.begin(), sum.end()};
}
