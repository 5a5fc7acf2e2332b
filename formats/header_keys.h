// Keyword/value pairs of a text header, and the checked conversions of the
// values that the readers need, each failing with the keyword's name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "header_fields.h"

namespace ravix_formats {

class HeaderKeys {
 public:
  void set(std::string_view key, std::string_view value) { values_[std::string(key)] = std::string(value); }
  const std::string* find(std::string_view key) const;

  // Required values: an absent or malformed one sets error and gives nothing.
  std::optional<uint64_t> count(std::string_view key, uint64_t lo, uint64_t hi, FieldError* error) const;
  std::optional<double> real(std::string_view key, FieldError* error) const;
  // Optional values: `fallback` when absent, still checked when present.
  std::optional<uint64_t> count_or(std::string_view key, uint64_t fallback, uint64_t lo, uint64_t hi,
                                   FieldError* error) const;
  std::optional<double> real_or(std::string_view key, double fallback, FieldError* error) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// A header value as it may appear in a message: quoted, printable, short.
std::string shown(std::string_view text);

// Copies text into a NUL-terminated buffer of `size` bytes, cutting it short.
void copy_text(char* out, size_t size, std::string_view text);

}  // namespace ravix_formats
