/*
 * Layouts v1 and v2 of the packet header and their common single-channel
 * form. From the low nibble of byte 4 on, all three lay out the same fields;
 * they differ in bytes 0-3 and the high nibble of byte 4.
 */
#include "header_bits.h"

/* 8-bit counts of these layouts wrap: a field of 0xFF decodes as 0. */
static uint32_t wrapped_count(uint32_t field) { return (field + 1u) & 0xFFu; }

/* Decodes nbit, nant, nchan, nframe, both flags and seq. */
static inline void decode_common(const uint8_t* buf, ravix_header_t* hdr) {
  hdr->nbit = low_nibble(buf[4]) + 1u;
  hdr->nant = high_nibble(buf[5]) + 1u;
  hdr->nchan = wrapped_count((low_nibble(buf[5]) << 4) | high_nibble(buf[6]));
  hdr->nframe = low_nibble(buf[6]) + 1u;
  hdr->ant_flag = (uint8_t)((buf[7] >> 3) & 1u);
  hdr->ant_flag2 = (uint8_t)(buf[7] >> 7);
  hdr->seq = read_seq(buf);
}

/* Decodes the antenna identifiers, and nsamp in the single-channel form,
 * whose identifiers are always 2 and 3. Returns whether buf is in that form. */
static inline int decode_ids_and_samples(const uint8_t* buf, ravix_header_t* hdr) {
  if (buf[0] == SINGLE_CHANNEL_MARKER) {
    hdr->ant_id = 2;
    hdr->ant_id2 = 3;
    hdr->nsamp = ((low_nibble(buf[2]) << 12) | ((uint32_t)buf[3] << 4) | high_nibble(buf[4])) + 1u;
    return 1;
  }
  hdr->ant_id = buf[7] & 0x07u;
  hdr->ant_id2 = (buf[7] >> 4) & 0x07u;
  return 0;
}

void ravix_decode_v2(const uint8_t* buf, ravix_header_t* hdr) {
  hdr->word_b = (uint16_t)((low_nibble(buf[1]) << 12) | ((uint32_t)buf[2] << 4) | high_nibble(buf[3]));
  hdr->count_c = wrapped_count((low_nibble(buf[3]) << 4) | high_nibble(buf[4]));
  decode_common(buf, hdr);
  decode_ids_and_samples(buf, hdr);
}

void ravix_decode_v1(const uint8_t* buf, ravix_header_t* hdr) {
  if (!decode_ids_and_samples(buf, hdr)) hdr->nsamp = 0;
  decode_common(buf, hdr);
}

/* The prefix writers fill bytes 0-3 and return the high nibble of byte 4. */

static uint32_t write_single_channel_prefix(uint8_t* buf, const ravix_header_t* hdr) {
  const uint32_t field = minus_one(hdr->nsamp) & 0xFFFFu;
  buf[0] = SINGLE_CHANNEL_MARKER;
  buf[1] = 0x34;
  buf[2] = nibbles(0x5, field >> 12);
  buf[3] = (uint8_t)(field >> 4);
  return field;
}

static uint32_t write_v2_prefix(uint8_t* buf, const ravix_header_t* hdr) {
  const uint32_t count = minus_one(hdr->count_c) & 0xFFu;
  buf[0] = 0x01;
  buf[1] = nibbles(0x2, (uint32_t)hdr->word_b >> 12);
  buf[2] = (uint8_t)(hdr->word_b >> 4);
  buf[3] = nibbles(hdr->word_b, count >> 4);
  return count;
}

static uint32_t write_v1_prefix(uint8_t* buf) {
  buf[0] = 0x01;
  buf[1] = 0x23;
  buf[2] = 0x40;
  buf[3] = 0x00;
  return 0;
}

/* Writes bytes 4-15 around the given high nibble of byte 4. */
static inline void encode_common(uint8_t* buf, const ravix_header_t* hdr, uint32_t byte4_high) {
  const uint32_t chan = minus_one(hdr->nchan) & 0xFFu;
  buf[4] = nibbles(byte4_high, minus_one(hdr->nbit));
  buf[5] = nibbles(minus_one(hdr->nant), chan >> 4);
  buf[6] = nibbles(chan, minus_one(hdr->nframe));
  buf[7] = (uint8_t)(((hdr->ant_flag2 & 1u) << 7) | ((hdr->ant_id2 & 0x07u) << 4) | ((hdr->ant_flag & 1u) << 3) |
                     (hdr->ant_id & 0x07u));
  write_seq(buf, hdr->seq);
}

static int is_single_channel(const ravix_header_t* hdr) { return hdr->nchan < 2; }

void ravix_encode_v2(uint8_t* buf, const ravix_header_t* hdr) {
  const uint32_t byte4_high =
      is_single_channel(hdr) ? write_single_channel_prefix(buf, hdr) : write_v2_prefix(buf, hdr);
  encode_common(buf, hdr, byte4_high);
}

void ravix_encode_v1(uint8_t* buf, const ravix_header_t* hdr) {
  const uint32_t byte4_high = is_single_channel(hdr) ? write_single_channel_prefix(buf, hdr) : write_v1_prefix(buf);
  encode_common(buf, hdr, byte4_high);
}
