// Reading header values that come from outside: every number is checked for
// its syntax, its range and overflow, and a failure names the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravix_formats {

// A failure while reading a header: the field at fault and what is wrong.
struct FieldError {
  std::string field;
  std::string problem;
};

// "FIELD: problem", as the messages show it.
inline std::string describe(const FieldError& e) { return e.field + ": " + e.problem; }

// Whole decimal number in [lo, hi]; leading '+' allowed, nothing else.
std::optional<uint64_t> parse_count(std::string_view text, uint64_t lo, uint64_t hi);

// Finite decimal floating-point number.
std::optional<double> parse_real(std::string_view text);

// a * b, or nothing when the product does not fit in 64 bits.
std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b);

// Whitespace stripped from both ends.
std::string_view trim(std::string_view text);

// Modified Julian Date of a UTC time written yyyy-mm-dd-hh:mm:ss[.fff].
std::optional<double> mjd_of_utc(std::string_view text);

// The UTC time of an MJD written yyyy-mm-dd-hh:mm:ss.ssssss.
std::string utc_of_mjd(double mjd);

}  // namespace ravix_formats
