// Histograms of the real and imaginary sample values of one antenna.
#include "frame_geometry.h"
#include "ravix_util.h"

#include <algorithm>

namespace {

// Channels [first, end) that the histogram counts: all for chan_start -1,
// none for any other negative start.
struct ChannelRange {
  unsigned first = 0, end = 0;
};

ChannelRange counted_channels(const ravix_util_t *ctx) {
  if (ctx->chan_start == -1) return {0, ctx->nchan};
  const auto first = static_cast<unsigned>(ctx->chan_start);
  if (ctx->chan_start < 0 || first > ctx->chan_end || first >= ctx->nchan) return {};
  return {first, std::min(ctx->chan_end, ctx->nchan - 1) + 1};
}

// 256 bins index by the offset value itself, without a multiplication.
template <bool Direct>
void count_samples(unsigned *hist, const int8_t *buffer, uint64_t nsamp, const ravix_util_t *ctx) {
  const unsigned nbin = ctx->nbin;
  const ChannelRange channels = counted_channels(ctx);
  const size_t stride = size_t{2} * ctx->nant;
  for (uint64_t t = 0; t < nsamp; ++t) {
    const int8_t *s = buffer + ravix_util::sample_offset(t, channels.first, ctx->ant, ctx->nchan, ctx->nant);
    for (unsigned c = channels.first; c < channels.end; ++c, s += stride) {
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
  // Without bins there is nothing to count into.
  if (ctx->ant >= ctx->nant || ctx->nbin == 0) return;
  const uint64_t nsamp = ravix_util::whole_time_samples(bytes, ctx->nchan, ctx->nant);
  if (ctx->nbin == 256)
    count_samples<true>(hist, buffer, nsamp, ctx);
  else
    count_samples<false>(hist, buffer, nsamp, ctx);
}
