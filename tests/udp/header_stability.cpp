/*
 * Checks arbitrary header bytes against three encoder and decoder pairs, using a table of rules
 * for each layout. The entry point takes each table row through the same chain of decoding and
 * re-encoding, then compares the sequence-only readers with the base decoder. The rules are
 * functions of the input bytes, because what survives re-encoding depends on the form those bytes
 * are in. The first fault stops the check and is returned as text.
 */
#include "header_stability.h"

#include <array>
#include <cstring>

#include "header_fields.h"

namespace ravix_test {
namespace {

using Bytes = std::array<uint8_t, RAVIX_HEADER_BYTES>;
using Decoder = void (*)(const uint8_t*, ravix_header_t*);
using Encoder = void (*)(uint8_t*, const ravix_header_t*);

// Fields that all three decoders write, whatever the form.
constexpr FieldMask kShape =
    field_bit(kSeq) | field_bit(kNbit) | field_bit(kNant) | field_bit(kNchan) | field_bit(kNframe);
constexpr FieldMask kAntennas = field_bit(kAntId) | field_bit(kAntId2) | field_bit(kAntFlag) | field_bit(kAntFlag2);
constexpr FieldMask kWordAndCount = field_bit(kWordB) | field_bit(kCountC);

// Byte 0 alone decides the form, even when the marker digits after it are wrong.
bool single_channel_marker(const uint8_t* b) { return b[0] == 0x12; }

// A v1/v2 channel field of 0x00 or 0xFF decodes to fewer than two channels,
// which the encoders write in the single-channel form.
bool multi_channel_count(const uint8_t* b) {
  // The cast drops the high nibble of byte 5, which is nant. Bytes 0x12 and 0x7F give 0x27, or 40
  // channels.
  const uint8_t field = static_cast<uint8_t>((b[5] << 4) | (b[6] >> 4));
  return field != 0x00 && field != 0xFF;
}

// Whether the v1/v2 encoders write the decoded record in the form it was read in.
bool same_form_after_encoding(const uint8_t* b) { return single_channel_marker(b) != multi_channel_count(b); }

// The mask 0x77 skips the two flag bits, which may have either value, and requires the fixed
// identifiers 3 and 2. A header with ant_id 5 decodes as 2, so it cannot come back byte for byte.
bool canonical_single_channel(const uint8_t* b) {
  return single_channel_marker(b) && b[1] == 0x34 && (b[2] >> 4) == 0x5 && !multi_channel_count(b) &&
         (b[7] & 0x77) == 0x32;
}

struct Generation {
  const char* name;
  Decoder decode;
  Encoder encode;
  FieldMask (*written)(const uint8_t*);    // fields the decoder writes
  FieldMask (*meaningful)(const uint8_t*); // of those, the ones that survive re-encoding
  bool (*keeps_fields)(const uint8_t*);    // whether re-encoding keeps the meaningful fields
  bool (*canonical)(const uint8_t*);       // whether re-encoding gives back the same bytes
};

bool always(const uint8_t*) { return true; }

FieldMask base_written(const uint8_t*) { return kShape | field_bit(kWordA) | kWordAndCount; }
// The base encoder writes zero in the spare nibble, so any other value there is lost.
bool base_canonical(const uint8_t* b) { return (b[7] & 0x0F) == 0; }

FieldMask v1_written(const uint8_t*) { return kShape | kAntennas | field_bit(kNsamp); }
bool v1_canonical(const uint8_t* b) {
  // v1 does not decode these prefix bits and its encoder writes constants, so only the exact
  // constants reproduce the input.
  const bool multi = b[0] == 0x01 && b[1] == 0x23 && b[2] == 0x40 && b[3] == 0x00 && (b[4] >> 4) == 0 &&
                     multi_channel_count(b);
  return multi || canonical_single_channel(b);
}

FieldMask v2_written(const uint8_t* b) {
  // v2 writes nsamp only under the single-channel marker.
  return kShape | kAntennas | kWordAndCount | (single_channel_marker(b) ? field_bit(kNsamp) : 0);
}
FieldMask v2_meaningful(const uint8_t* b) {
  // In the single-channel form word_b and count_c are read from marker and nsamp bits. Re-encoding
  // normalises a malformed marker, so these two may change.
  return single_channel_marker(b) ? v2_written(b) & ~kWordAndCount : v2_written(b);
}
bool v2_canonical(const uint8_t* b) {
  // Only the first three digits are fixed in v2; the bits after them carry word_b and count_c.
  return (b[0] == 0x01 && (b[1] >> 4) == 0x2 && multi_channel_count(b)) || canonical_single_channel(b);
}

const std::array<Generation, 3> kGenerations = {{
    {"base", ravix_decode, ravix_encode, base_written, base_written, always, base_canonical},
    {"v1", ravix_decode_v1, ravix_encode_v1, v1_written, v1_written, same_form_after_encoding, v1_canonical},
    {"v2", ravix_decode_v2, ravix_encode_v2, v2_written, v2_meaningful, same_form_after_encoding, v2_canonical},
}};

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
    text += ' ';
  }
  return text;
}

ravix_header_t decode_into(const ravix_header_t& start, Decoder decode, const Bytes& bytes) {
  ravix_header_t h = start;
  decode(bytes.data(), &h);
  return h;
}

Bytes encode(Encoder encoder, const ravix_header_t& h) {
  Bytes bytes{};
  encoder(bytes.data(), &h);
  return bytes;
}

std::string generation_fault(const Generation& g, const Bytes& b0) {
  // Two different backgrounds: the marker exposes stray writes, and zero exposes results that mix
  // in old contents.
  const ravix_header_t marker = marker_record();
  const ravix_header_t zero{};
  const FieldMask written = g.written(b0.data());

  const ravix_header_t r0 = decode_into(marker, g.decode, b0);
  // A field outside the written set must still hold its marker value.
  if (std::string d = first_difference(r0, marker, ~written & kAllFields); !d.empty()) return "overwrote " + d;
  if (std::string d = first_difference(r0, decode_into(zero, g.decode, b0), written); !d.empty())
    return "depends on the record's old contents: " + d;

  const Bytes b1 = encode(g.encode, r0);
  const ravix_header_t r1 = decode_into(marker, g.decode, b1);
  const Bytes b2 = encode(g.encode, r1);
  const ravix_header_t r2 = decode_into(marker, g.decode, b2);
  // The comparison starts at r1 because the first re-encoding may change the form: byte 0 of 0x12
  // with channel field 0x55 means 86 channels, which are written back as multi-channel. After that
  // nothing may change.
  if (std::string d = first_difference(r1, r2); !d.empty()) return "unstable after re-encoding: " + d;
  if (encode(g.encode, r2) != b2) return "encoding not a fixed point: " + hex(b2);

  // The original fields are compared only if the form was kept.
  if (g.keeps_fields(b0.data()))
    if (std::string d = first_difference(r0, r1, g.meaningful(b0.data())); !d.empty()) return "lost " + d;
  if (g.canonical(b0.data()) && b1 != b0) return "re-encoded as " + hex(b1);
  return {};
}

std::string sequence_fault(const Bytes& b0) {
  ravix_header_t decoded = marker_record();
  ravix_decode(b0.data(), &decoded);
  uint64_t seq = 0;
  ravix_decode_seq(b0.data(), &seq);
  if (seq != decoded.seq) return "ravix_decode_seq disagrees with ravix_decode";
  uint32_t nibble = 0;
  ravix_decode_header(b0.data(), &seq, &nibble);
  // The nibble is the raw low half of byte 7, with flag and identifier together.
  if (seq != decoded.seq || nibble != (b0[7] & 0x0Fu)) return "ravix_decode_header disagrees";
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  ravix_decode_seq_fast(b0.data(), &seq);
  if (seq != __builtin_bswap64(decoded.seq)) return "ravix_decode_seq_fast is not the byte-reversed seq";
#endif
  return {};
}

}  // namespace

std::string header_stability_fault(const uint8_t* bytes) {
  Bytes b0;
  // Reads 16 bytes without a length check, so the caller must supply that many.
  std::memcpy(b0.data(), bytes, b0.size());
  for (const Generation& g : kGenerations)
    if (std::string fault = generation_fault(g, b0); !fault.empty())
      return std::string(g.name) + " on " + hex(b0) + ": " + fault;
  if (std::string fault = sequence_fault(b0); !fault.empty()) return fault + " on " + hex(b0);
  return {};
}

}  // namespace ravix_test
