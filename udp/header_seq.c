/* Sequence-number access without decoding the rest of the header. */
#include <string.h>

#include "header_bits.h"

void ravix_decode_seq(const uint8_t* buf, uint64_t* seq) { *seq = read_seq(buf); }

void ravix_decode_seq_fast(const uint8_t* buf, uint64_t* seq) {
  /* One unaligned 64-bit load in host order; memcpy keeps it well defined. */
  memcpy(seq, buf + 8, sizeof *seq);
}

void ravix_decode_header(const uint8_t* buf, uint64_t* seq, uint32_t* ant_nibble) {
  *seq = read_seq(buf);
  *ant_nibble = low_nibble(buf[7]);
}

void ravix_encode_header(uint8_t* buf, uint64_t seq) { write_seq(buf, seq); }
