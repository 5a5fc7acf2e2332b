// Field-by-field view of a decoded header, for comparisons that name the
// field that differs (the record has padding, so memcmp would not do).
#ifndef RAVIX_TESTS_UDP_HEADER_FIELDS_H
#define RAVIX_TESTS_UDP_HEADER_FIELDS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "ravix_udp.h"

namespace ravix_test {

enum Field : unsigned {
  kSeq,
  kWordA,
  kWordB,
  kCountC,
  kNbit,
  kNant,
  kNchan,
  kNframe,
  kNsamp,
  kAntId,
  kAntId2,
  kAntFlag,
  kAntFlag2,
  kFieldCount
};

inline constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "seq", "word_a", "word_b", "count_c", "nbit", "nant", "nchan", "nframe", "nsamp", "ant_id", "ant_id2",
    "ant_flag", "ant_flag2"};

using FieldValues = std::array<uint64_t, kFieldCount>;

inline FieldValues field_values(const ravix_header_t& h) {
  return {h.seq, h.word_a, h.word_b, h.count_c, h.nbit, h.nant, h.nchan, h.nframe, h.nsamp, h.ant_id, h.ant_id2,
          h.ant_flag, h.ant_flag2};
}

// A record whose every byte is 0xA5, to see which fields a decoder leaves alone.
inline ravix_header_t marker_record() {
  ravix_header_t h;
  std::memset(&h, 0xA5, sizeof h);
  return h;
}

using FieldMask = uint32_t;

constexpr FieldMask field_bit(Field f) { return FieldMask{1} << f; }

inline constexpr FieldMask kAllFields = (FieldMask{1} << kFieldCount) - 1;

// Names the first field of `mask` that differs, or returns an empty string.
inline std::string first_difference(const ravix_header_t& a, const ravix_header_t& b, FieldMask mask = kAllFields) {
  const FieldValues va = field_values(a);
  const FieldValues vb = field_values(b);
  for (unsigned f = 0; f < kFieldCount; ++f)
    if ((mask & field_bit(static_cast<Field>(f))) && va[f] != vb[f])
      return std::string(kFieldNames[f]) + ": " + std::to_string(va[f]) + " vs " + std::to_string(vb[f]);
  return {};
}

}  // namespace ravix_test

#endif
