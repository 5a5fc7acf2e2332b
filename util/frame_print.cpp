// Printouts of raw frames and packets on standard error, four bytes a row,
// each byte as a bit string and as a signed decimal number.
#include "ravix_util.h"

#include <cstdio>

namespace {

const char *const row_header = "chan\tant0imag ant0real ant1imag ant1real\n";

struct BitStrings {
  char bits[4][16];
  explicit BitStrings(const int8_t *b) {
    for (int k = 0; k < 4; ++k) char_to_bstring(bits[k], b[k]);
  }
};

// Rows cover whole groups of four bytes below limit that also lie inside the
// buffer, so a size that is not a multiple of four never reads past the end.
template <typename PrintRow>
void for_each_row(uint64_t limit, uint64_t available, PrintRow print_row) {
  for (uint64_t i = 0; i < limit && i + 4 <= available; i += 4) print_row(i);
}

}  // namespace

extern "C" void char_to_bstring(char *bstring, int value) {
  for (int bit = 7; bit >= 0; --bit) *bstring++ = ((value >> bit) & 1) ? '1' : '0';
  *bstring = '\0';
}

extern "C" int ravix_print_pfbframe(const int8_t *buffer, int64_t bytes, const ravix_util_t *ctx) {
  const uint32_t frame = ctx->nchan * ctx->nant * ctx->ndim;
  if (static_cast<int64_t>(frame) > bytes) {
    fprintf(stderr, "did not include enough bytes for a full frame\n");
    return -1;
  }
  fputs(row_header, stderr);
  for_each_row(frame, static_cast<uint64_t>(bytes), [buffer](uint64_t i) {
    const int8_t *b = buffer + i;
    const BitStrings s(b);
    fprintf(stderr, "%d\t%s %s %s %s\t%d\t%d\t%d\t%d\n", static_cast<int>(i / 4), s.bits[0], s.bits[1],
            s.bits[2], s.bits[3], b[0], b[1], b[2], b[3]);
  });
  return 0;
}

extern "C" void print_packet(const char *bytes, unsigned length) {
  fputs(row_header, stderr);
  for_each_row(length, length, [bytes](uint64_t i) {
    const auto *b = reinterpret_cast<const int8_t *>(bytes + i);
    const BitStrings s(b);
    fprintf(stderr, "%d\t%s %s %s %s\t(%d + %dj)\t(%d+i%dj)\n", static_cast<int>(i / 4), s.bits[0],
            s.bits[1], s.bits[2], s.bits[3], b[0], b[1], b[2], b[3]);
  });
}
