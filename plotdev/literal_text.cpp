/*
 * Puts a backslash before each markup character, so that a_b comes out as a\_b.
 */
#include "plotdev.h"

namespace plotdev {

std::string literal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '_' || c == '^' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace plotdev
