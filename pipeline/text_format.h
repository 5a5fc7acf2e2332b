// Text made with a printf format, of whatever length it comes to.
#pragma once

#include <cstdio>
#include <string>

namespace pipeline {

template <typename... Values>
std::string format(const char *fmt, Values... values) {
  const int n = std::snprintf(nullptr, 0, fmt, values...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, fmt, values...);
  return text;
}

}  // namespace pipeline
