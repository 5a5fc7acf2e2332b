/* Byte and nibble access shared by the header encoders and decoders. */
#ifndef RAVIX_HEADER_BITS_H
#define RAVIX_HEADER_BITS_H

#include <stdint.h>

#include "ravix_udp.h"

/* Byte 0 of the single-channel form, the one value the v1/v2 decoders test. */
#define SINGLE_CHANNEL_MARKER 0x12

static inline uint32_t high_nibble(uint8_t byte) { return (uint32_t)(byte >> 4); }

static inline uint32_t low_nibble(uint8_t byte) { return (uint32_t)(byte & 0x0F); }

/* Packs two 4-bit values into one byte; excess bits are dropped. */
static inline uint8_t nibbles(uint32_t high, uint32_t low) {
  return (uint8_t)(((high & 0x0F) << 4) | (low & 0x0F));
}

/* Counts travel as count - 1; unsigned arithmetic wraps 0 to all ones. */
static inline uint32_t minus_one(uint32_t count) { return count - 1u; }

static inline uint64_t read_seq(const uint8_t* buf) {
  uint64_t seq = 0;
  for (int k = 0; k < 8; ++k) seq = (seq << 8) | buf[8 + k];
  return seq;
}

static inline void write_seq(uint8_t* buf, uint64_t seq) {
  for (int k = 0; k < 8; ++k) buf[8 + k] = (uint8_t)(seq >> (8 * (7 - k)));
}

#endif
