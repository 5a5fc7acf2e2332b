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

/* Spelled out byte by byte, without a loop, so that the compiler turns each
 * into one 64-bit load or store and a byte swap. */
static inline uint64_t read_seq(const uint8_t* buf) {
  return ((uint64_t)buf[8] << 56) | ((uint64_t)buf[9] << 48) | ((uint64_t)buf[10] << 40) |
         ((uint64_t)buf[11] << 32) | ((uint64_t)buf[12] << 24) | ((uint64_t)buf[13] << 16) |
         ((uint64_t)buf[14] << 8) | (uint64_t)buf[15];
}

static inline void write_seq(uint8_t* buf, uint64_t seq) {
  buf[8] = (uint8_t)(seq >> 56);
  buf[9] = (uint8_t)(seq >> 48);
  buf[10] = (uint8_t)(seq >> 40);
  buf[11] = (uint8_t)(seq >> 32);
  buf[12] = (uint8_t)(seq >> 24);
  buf[13] = (uint8_t)(seq >> 16);
  buf[14] = (uint8_t)(seq >> 8);
  buf[15] = (uint8_t)seq;
}

#endif
