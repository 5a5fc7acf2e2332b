/* Base layout of the packet header. */
#include "header_bits.h"

/* Moves fields between fixed byte positions and the structure; encoding replaces all 16 bytes,
   whatever buf held. */
void ravix_decode(const uint8_t* buf, ravix_header_t* hdr) {
  hdr->word_a = (uint16_t)((buf[0] << 8) | buf[1]);
  hdr->word_b = (uint16_t)((buf[2] << 8) | buf[3]);
  hdr->count_c = (uint32_t)buf[4] + 1u;
  hdr->nbit = high_nibble(buf[5]) + 1u;
  hdr->nant = low_nibble(buf[5]) + 1u;
  hdr->nchan = (uint32_t)buf[6] + 1u;
  hdr->nframe = high_nibble(buf[7]) + 1u;
  hdr->seq = read_seq(buf);
}

void ravix_encode(uint8_t* buf, const ravix_header_t* hdr) {
  buf[0] = (uint8_t)(hdr->word_a >> 8);
  buf[1] = (uint8_t)hdr->word_a;
  buf[2] = (uint8_t)(hdr->word_b >> 8);
  buf[3] = (uint8_t)hdr->word_b;
  /* A count of 0 wraps to 0xFF and decodes as 256; 257 decodes as 1. */
  buf[4] = (uint8_t)minus_one(hdr->count_c);
  buf[5] = nibbles(minus_one(hdr->nbit), minus_one(hdr->nant));
  buf[6] = (uint8_t)minus_one(hdr->nchan);
  /* Decoding ignores this low nibble, so re-encoding a decoded header clears it. */
  buf[7] = nibbles(minus_one(hdr->nframe), 0);
  write_seq(buf, hdr->seq);
}
