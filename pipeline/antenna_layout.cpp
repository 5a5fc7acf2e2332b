/*
 * Turns layout text into antenna positions and a pointing, statement by statement, and throws at
 * the first line it cannot accept. Reading a file loads its bytes and hands them to the parser
 * with the path as the name, so the messages carry the path. What only the whole text can show, a
 * missing pointing or too few antennas, is checked after the loop.
 */
#include "antenna_layout.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace pipeline {

namespace {

[[noreturn]] void refuse(const std::string &name, size_t line, const std::string &reason) {
  throw std::runtime_error(name + ":" + std::to_string(line) + ": " + reason);
}

// The one number a statement takes, with nothing after it.
double number_of(std::istringstream &words, const std::string &keyword, const std::string &name, size_t line) {
  std::string value, extra;
  if (!(words >> value)) refuse(name, line, "'" + keyword + "' needs a value");
  if (words >> extra) refuse(name, line, "unexpected '" + extra + "' after the value of '" + keyword + "'");
  // strtod leaves errno alone on success, so an older value must be cleared first. '12.5m' is
  // refused because parsing stops at the 'm'; 'inf' and 'nan' parse in full and fail the
  // finiteness test.
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) refuse(name, line, "'" + value + "' is not a number");
  return v;
}

}  // namespace

AntennaLayout parse_antenna_layout(const std::string &text, const std::string &name) {
  AntennaLayout layout;
  std::optional<size_t> pointing_line;
  std::set<double> taken;
  std::istringstream lines(text);
  std::string raw;
  for (size_t line = 1; std::getline(lines, raw); ++line) {
    // Without a '#', find returns npos and substr keeps the whole line.
    std::istringstream words(raw.substr(0, raw.find('#')));
    std::string keyword;
    if (!(words >> keyword)) continue;  // blank or comment
    if (keyword == "antenna") {
      const double x = number_of(words, keyword, name, line);
      // Positions are compared exactly. The message uses the number this antenna would have got: a
      // third antenna line repeating 0 is refused as antenna 2.
      if (!taken.insert(x).second)
        refuse(name, line, "antenna " + std::to_string(layout.positions_m.size()) + " stands where an earlier one does");
      layout.positions_m.push_back(x);
    } else if (keyword == "pointing") {
      if (pointing_line) refuse(name, line, "a second 'pointing' (the first on line " + std::to_string(*pointing_line) + ")");
      layout.pointing = number_of(words, keyword, name, line);
      if (layout.pointing < -1.0 || layout.pointing > 1.0)
        refuse(name, line, "the pointing is a direction cosine, -1 to 1");
      pointing_line = line;
    } else {
      refuse(name, line, "unknown statement '" + keyword + "' (expected 'antenna' or 'pointing')");
    }
  }
  if (!pointing_line) throw std::runtime_error(name + ": no 'pointing' line");
  if (layout.positions_m.size() < 2) throw std::runtime_error(name + ": fewer than 2 antennas");
  return layout;
}

AntennaLayout read_antenna_layout(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error(path + ": cannot be read");
  return parse_antenna_layout(text.str(), path);
}

}  // namespace pipeline
