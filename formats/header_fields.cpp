/*
 * Parses the text values of recording headers and converts between UTC text and Modified Julian
 * Dates. The parsers trim blanks, demand that the whole text be used and answer with an empty
 * optional instead of a partial value. mjd_of_utc builds on them and on days_from_civil, and
 * utc_of_mjd goes back through civil_from_days; both count days from 1970 and shift by
 * kMjdOfUnixEpoch.
 */
#include "header_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ravix_formats {

std::string_view trim(std::string_view text) {
  const char* space = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  // The result points into the caller's text and must not outlive it.
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<uint64_t> parse_count(std::string_view text, uint64_t lo, uint64_t hi) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Overflow is caught at each digit; a wrapped value could otherwise land inside [lo, hi].
    if (__builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, unsigned(c - '0'), &value))
      return std::nullopt;
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text) {
  // strtod needs a terminating NUL, which a string_view does not promise.
  const std::string copy(trim(text));
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<uint64_t> checked_mul(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day comes last; January and February belong to
  // the year before.
  y -= m <= 2;
  // Eras are 400 years or 146097 days; the adjustment makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, year 369 of it, day 306 of that year, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The date of a day counted from 1970-01-01 (inverse of days_from_civil).
void civil_from_days(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that the last day of a leap year does not count as
  // the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

constexpr int64_t kMjdOfUnixEpoch = 40587;

}  // namespace

std::optional<double> mjd_of_utc(std::string_view text) {
  text = trim(text);
  // yyyy-mm-dd-hh:mm:ss, then an optional fraction of a second.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != '-' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto year = parse_count(text.substr(0, 4), 1, 9999);
  const auto month = parse_count(text.substr(5, 2), 1, 12);
  const auto day = parse_count(text.substr(8, 2), 1, 31);
  const auto hour = parse_count(text.substr(11, 2), 0, 23);
  const auto minute = parse_count(text.substr(14, 2), 0, 59);
  const auto second = parse_real(text.substr(17));
  // Seconds below 61 admit a leap second; 23:59:60 gives the same value as midnight of the next
  // day.
  if (!year || !month || !day || !hour || !minute || !second || *second < 0 || *second >= 61) return std::nullopt;
  const int64_t days = days_from_civil(int64_t(*year), int64_t(*month), int64_t(*day)) + kMjdOfUnixEpoch;
  // Near day 60000 a double steps by about 0.6 microseconds, which limits the precision of the
  // result.
  return double(days) + (double(*hour) * 3600.0 + double(*minute) * 60.0 + *second) / 86400.0;
}

std::string utc_of_mjd(double mjd) {
  // Whole microseconds of the day, so that rounding never gives 60 seconds.
  int64_t day = int64_t(std::floor(mjd));
  auto micro = int64_t(std::llround((mjd - double(day)) * 86400e6));
  // Rounding can reach a full day: 23:59:59.9999997 becomes 86400000000 microseconds, which is
  // 00:00:00 of the next day.
  if (micro >= int64_t(86400e6)) {
    ++day;
    micro -= int64_t(86400e6);
  }
  int64_t y = 0, m = 0, d = 0;
  civil_from_days(day - kMjdOfUnixEpoch, &y, &m, &d);
  char text[160];  // room for any 64-bit fields, which the compiler cannot rule out
  // 3723000004 microseconds split into 01:02:03.000004.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld-%02lld:%02lld:%02lld.%06lld", (long long)y, (long long)m,
                (long long)d, (long long)(micro / 3600000000), (long long)(micro / 60000000 % 60),
                (long long)(micro / 1000000 % 60), (long long)(micro % 1000000));
  return text;
}

}  // namespace ravix_formats
