// Histograms of the real and imaginary sample values of one antenna.
#include "frame_geometry.h"
#include "ravix_util.h"

namespace {

bool counts_channel(const ravix_util_t *ctx, unsigned c) {
  if (ctx->chan_start == -1) return true;
  if (ctx->chan_start < 0) return false;
  return static_cast<unsigned>(ctx->chan_start) <= c && c <= ctx->chan_end;
}

// 256 bins index by the offset value itself, without a multiplication.
template <bool Direct>
void count_samples(unsigned *hist, const int8_t *buffer, uint64_t nsamp, const ravix_util_t *ctx) {
  const unsigned nbin = ctx->nbin;
  for (uint64_t t = 0; t < nsamp; ++t) {
    for (unsigned c = 0; c < ctx->nchan; ++c) {
      if (!counts_channel(ctx, c)) continue;
      const int8_t *s = buffer + ravix_util::sample_offset(t, c, ctx->ant, ctx->nchan, ctx->nant);
      const unsigned re = static_cast<unsigned>(s[0] + 128), im = static_cast<unsigned>(s[1] + 128);
      if constexpr (Direct) {
        ++hist[re];
        ++hist[nbin + im];
      } else {
        ++hist[re * nbin / 256];
        ++hist[nbin + im * nbin / 256];
      }
    }
  }
}

}  // namespace

extern "C" void ravix_form_histogram(unsigned *hist, const int8_t *buffer, int64_t bytes,
                                     const ravix_util_t *ctx) {
  ravix_zero_uint(hist, 2 * ctx->nbin);
  if (ctx->ant >= ctx->nant) return;
  const uint64_t nsamp = ravix_util::whole_time_samples(bytes, ctx->nchan, ctx->nant);
  if (ctx->nbin == 256)
    count_samples<true>(hist, buffer, nsamp, ctx);
  else
    count_samples<false>(hist, buffer, nsamp, ctx);
}
