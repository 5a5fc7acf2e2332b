/*
 * ravix_udp: the 16-byte voltage packet header and the capture-buffer record.
 *
 * Header codec: three generations of the header (base, v1, v2) and the
 * single-channel form written by v1/v2 for packets of fewer than two
 * channels. Every field wider than a nibble is big-endian; counts travel as
 * count - 1 and are reduced to their field's width when encoded. Bytes 8-15
 * hold the 64-bit sequence number in every generation. The codec allocates
 * nothing, checks nothing and cannot fail; each decoder writes only the
 * fields its generation carries and leaves the others as the caller set them.
 *
 * Capture buffer: a heap record owning a socket descriptor and a 7696-byte
 * receive buffer, plus receive-state words maintained by the capture
 * programs.
 *
 * Antenna numbering: the pair rule 2 * a + b and a fixed 16-entry
 * renumbering table with forward and reverse lookups.
 */
#ifndef RAVIX_UDP_H
#define RAVIX_UDP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decoded packet header. */
typedef struct {
  uint64_t seq;       /* sequence number of the packet */
  uint16_t word_a;    /* carried verbatim by the base layout only */
  uint16_t word_b;    /* carried verbatim by the base layout and v2 */
  uint32_t count_c;   /* carried as count - 1 in 8 bits by the base layout and v2 */
  uint32_t nbit;      /* sample width in bits, 1-16 */
  uint32_t nant;      /* antennas in the packet, 1-16 */
  uint32_t nchan;     /* channels in the packet */
  uint32_t nframe;    /* frames in the packet, 1-16 */
  uint32_t nsamp;     /* samples; carried only by the single-channel form */
  uint32_t ant_id;    /* first antenna identifier, 0-7 */
  uint32_t ant_id2;   /* second antenna identifier, 0-7 */
  uint8_t ant_flag;   /* one-bit flag beside ant_id */
  uint8_t ant_flag2;  /* one-bit flag beside ant_id2 */
} ravix_header_t;

/* Size of an encoded header in bytes. */
#define RAVIX_HEADER_BYTES 16

/* Base layout. Decoding writes seq, word_a, word_b, count_c (1-256), nbit,
 * nant, nchan (1-256) and nframe. */
void ravix_decode(const uint8_t* buf, ravix_header_t* hdr);
void ravix_encode(uint8_t* buf, const ravix_header_t* hdr);

/* Layout v1, or the single-channel form when byte 0 is 18 (decoding) or
 * nchan < 2 (encoding). Decoding never writes word_a, word_b or count_c and
 * sets nsamp to 0 for a multi-channel header. */
void ravix_decode_v1(const uint8_t* buf, ravix_header_t* hdr);
void ravix_encode_v1(uint8_t* buf, const ravix_header_t* hdr);

/* Layout v2, or the single-channel form as for v1. Decoding never writes
 * word_a and leaves nsamp untouched for a multi-channel header; nchan and
 * count_c decode modulo 256. */
void ravix_decode_v2(const uint8_t* buf, ravix_header_t* hdr);
void ravix_encode_v2(uint8_t* buf, const ravix_header_t* hdr);

/* Stores the sequence number of bytes 8-15. */
void ravix_decode_seq(const uint8_t* buf, uint64_t* seq);

/* Stores bytes 8-15 as one host-order word without conversion: on a
 * little-endian host this is the sequence number byte-reversed. Good for
 * equality tests between packets, not for ordering them. */
void ravix_decode_seq_fast(const uint8_t* buf, uint64_t* seq);

/* Stores the sequence number and the low nibble of byte 7
 * (ant_id + 8 * ant_flag in layouts v1 and v2). */
void ravix_decode_header(const uint8_t* buf, uint64_t* seq, uint32_t* ant_nibble);

/* Rewrites bytes 8-15 with seq, leaving bytes 0-7 untouched. */
void ravix_encode_header(uint8_t* buf, uint64_t seq);

/* Prints nsamp; nbit, nant, nchan, nframe; ant_id, ant_id2, seq on three
 * lines of standard error. */
void ravix_print_header(const ravix_header_t* hdr);

/* Returns bit `bit` (0-15) of value, 0 or 1; any other bit number gives 0. */
int ravix_get_bit_from_16(uint16_t value, int bit);

/* Capture-buffer record. Made only by ravix_init_sock, emptied by
 * ravix_free_sock, then released by its owner with free(). */
typedef struct {
  uint8_t* buf;    /* receive buffer of bufsz bytes, owned by the record */
  int32_t fd;      /* socket descriptor; 0 means none */
  uint64_t bufsz;  /* size of buf in bytes */
  int32_t status;  /* receive state words kept by the capture programs */
  uint64_t count;
  int64_t mark;
  uint64_t count2;
} ravix_sock_t;

/* Size of the receive buffer of a new record. */
#define RAVIX_SOCK_BUFSZ 7696

/* Allocates a record and its buffer; stops the process through assert when
 * memory runs out. */
ravix_sock_t* ravix_init_sock(void);

/* Restores the receive state to its fresh values; keeps fd and buf. */
void ravix_reset_sock(ravix_sock_t* b);

/* Closes a non-zero fd and releases the buffer; the record stays allocated.
 * Calling it again does nothing more. */
void ravix_free_sock(ravix_sock_t* b);

/* Antenna renumbering table, a permutation of 0-15. */
extern uint32_t ravix_new_ant_mapping[16];

/* Returns 2 * a + b in unsigned 32-bit arithmetic. */
uint32_t ravix_get_ant_number(uint32_t a, uint32_t b);

/* Returns ravix_new_ant_mapping[index]; index must be 0-15. */
uint32_t ravix_get_new_ant_number(uint32_t index);

/* Returns the last index whose table entry equals number, 0 when none does. */
uint32_t ravix_get_new_ant_index(int32_t number);

#ifdef __cplusplus
}
#endif

#endif
