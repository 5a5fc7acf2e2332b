// Blanking of a range of channels in every time sample.
#include "frame_geometry.h"
#include "ravix_util.h"

#include <algorithm>
#include <cstring>

extern "C" void ravix_zap_channel(int8_t *buffer, int64_t bytes, unsigned first, unsigned last,
                                  const ravix_util_t *ctx) {
  // This also returns for nchan 0, before nchan - 1 below could wrap.
  if (first > last || first >= ctx->nchan) return;
  const unsigned end = std::min(last, ctx->nchan - 1);
  // The channels of one time sample lie side by side, so one memset clears the range: channels 3
  // to 5 of 2 antennas are 12 bytes.
  const size_t run = size_t{2} * ctx->nant * (end - first + 1);
  const uint64_t nsamp = ravix_util::whole_time_samples(bytes, ctx->nchan, ctx->nant);
  for (uint64_t t = 0; t < nsamp; ++t)
    std::memset(buffer + ravix_util::sample_offset(t, first, 0, ctx->nchan, ctx->nant), 0, run);
}
