// Square-law detection of one antenna of one frame.
#include "frame_geometry.h"
#include "ravix_util.h"

extern "C" void ravix_sqld_pfbframe(float *power, const int8_t *frame, const ravix_util_t *ctx,
                                    int accumulate) {
  if (ctx->ant >= ctx->nant) return;
  for (unsigned c = 0; c < ctx->nchan; ++c) {
    const int8_t *s = frame + ravix_util::sample_offset(0, c, ctx->ant, ctx->nchan, ctx->nant);
    const int re = s[0], im = s[1];
    // The squares are summed as int: two codes of -128 give 32768, beyond int8_t but exact in a
    // float.
    const auto p = static_cast<float>(re * re + im * im);
    // Without accumulate the old contents are never read, so power needs no clearing.
    power[c] = accumulate ? power[c] + p : p;
  }
}
