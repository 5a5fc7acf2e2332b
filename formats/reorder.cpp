#include "reorder.h"

#include <cstring>

namespace ravix_formats {

namespace {

// One complex sample, and the two of a dual-polarisation channel, read and
// written in place in byte buffers.
typedef uint16_t __attribute__((may_alias)) sample16;
typedef uint32_t __attribute__((may_alias)) sample32;

}  // namespace

void tsf_to_tfs(const int8_t* in, int8_t* out, uint64_t k, uint32_t nchan, uint32_t nsig) {
  const auto* src = reinterpret_cast<const sample16*>(in);
  const uint64_t frame = uint64_t(nchan) * nsig;
  if (nsig == 2) {
    // The common dual-polarisation case: interleave two rows, which the
    // compiler turns into vector shuffles.
    auto* dst = reinterpret_cast<sample32*>(out);
    for (uint64_t t = 0; t < k; ++t) {
      const sample16* a = src + t * frame;
      const sample16* b = a + nchan;
      sample32* d = dst + t * nchan;
      for (uint32_t c = 0; c < nchan; ++c) d[c] = uint32_t(a[c]) | uint32_t(b[c]) << 16;
    }
    return;
  }
  auto* dst = reinterpret_cast<sample16*>(out);
  for (uint64_t t = 0; t < k; ++t)
    for (uint32_t s = 0; s < nsig; ++s) {
      const sample16* row = src + t * frame + uint64_t(s) * nchan;
      sample16* d = dst + t * frame + s;
      for (uint32_t c = 0; c < nchan; ++c) d[uint64_t(c) * nsig] = row[c];
    }
}

void fts_to_tfs(const int8_t* in, int8_t* out, uint64_t k, uint32_t nchan, uint32_t nsig) {
  const size_t bytes = size_t(nsig) * 2;  // the signals of one channel and time
  for (uint32_t c = 0; c < nchan; ++c) {
    const int8_t* run = in + uint64_t(c) * k * bytes;
    for (uint64_t t = 0; t < k; ++t) std::memcpy(out + (t * nchan + c) * bytes, run + t * bytes, bytes);
  }
}

}  // namespace ravix_formats
