/*
 * Keeps header values as text and converts them only when a reader asks, so a malformed value that
 * no one needs does no harm. The required lookups do the checking and write the error; the
 * optional ones step in only for an absent key and otherwise pass the work on to them.
 */
#include "header_keys.h"

#include <algorithm>
#include <cstring>

namespace ravix_formats {

std::string shown(std::string_view text) {
  std::string out = "'";
  for (const char c : text.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
  return out + (text.size() > 40 ? "...'" : "'");
}

// The map's transparent comparison lets the view be looked up without building a string.
const std::string* HeaderKeys::find(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::optional<uint64_t> HeaderKeys::count(std::string_view key, uint64_t lo, uint64_t hi, FieldError* error) const {
  const std::string* text = find(key);
  if (text == nullptr) {
    *error = {std::string(key), "missing"};
    return std::nullopt;
  }
  // error is written only on failure, so callers can pass the same one through several lookups.
  const auto value = parse_count(*text, lo, hi);
  if (!value)
    *error = {std::string(key), shown(*text) + " is not a whole number from " + std::to_string(lo) + " to " +
                                    std::to_string(hi)};
  return value;
}

std::optional<double> HeaderKeys::real(std::string_view key, FieldError* error) const {
  const std::string* text = find(key);
  if (text == nullptr) {
    *error = {std::string(key), "missing"};
    return std::nullopt;
  }
  const auto value = parse_real(*text);
  if (!value) *error = {std::string(key), shown(*text) + " is not a finite number"};
  return value;
}

std::optional<uint64_t> HeaderKeys::count_or(std::string_view key, uint64_t fallback, uint64_t lo, uint64_t hi,
                                             FieldError* error) const {
  // The fallback is returned as it is, without a check against lo and hi.
  return find(key) == nullptr ? std::optional<uint64_t>(fallback) : count(key, lo, hi, error);
}

std::optional<double> HeaderKeys::real_or(std::string_view key, double fallback, FieldError* error) const {
  return find(key) == nullptr ? std::optional<double>(fallback) : real(key, error);
}

void copy_text(char* out, size_t size, std::string_view text) {
  // size must be at least 1, since size - 1 would wrap around at 0.
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace ravix_formats
