/*
 * Judges a plot file by its first and last bytes: file_problem() opens it at the end to get the
 * size, compares the head with the format's signature, then looks for the end mark in the last 256
 * bytes, or in the whole of a shorter file. What lies between is not examined.
 */
#include <fstream>
#include <string>

#include "plotdev.h"

namespace plotdev {

namespace {

// How a whole file of each format begins and ends.
struct Format {
  std::string head;
  std::string tail;  // after trailing white space is dropped
  const char *name;
};

Format format_of(const std::string &type) {
  // The length is given because the string starts with zero bytes, at which a plain literal would
  // end.
  static const std::string png_end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  if (type == "png") return {"\x89PNG\r\n\x1a\n", png_end, "PNG"};
  if (type == "svg") return {"", "</svg>", "SVG"};
  if (type == "pdf" || type == "vpdf") return {"%PDF-", "%%EOF", "PDF"};
  // Any other type, such as ps, vps, cps or eps, is held to PostScript's marks.
  return {"%!PS", "%%EOF", "PostScript"};
}

std::string trimmed_tail(std::ifstream &in, std::streamoff size, bool keep_space) {
  const std::streamoff length = size < 256 ? size : 256;
  std::string tail(static_cast<size_t>(length), '\0');
  in.seekg(size - length);
  in.read(tail.data(), length);
  if (!keep_space) {
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  }
  return tail;
}

bool ends_with(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string file_problem(const std::string &path, const std::string &type) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return "is missing";
  const std::streamoff size = in.tellg();
  if (size <= 0) return "is empty";
  const Format f = format_of(type);
  std::string head(f.head.size(), '\0');
  in.seekg(0);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the signature makes the read fail, which counts as the wrong format.
  if (!in || head != f.head) return std::string("is not a ") + f.name + " file";
  // PNG ends in binary data, where white space is not padding.
  if (!ends_with(trimmed_tail(in, size, type == "png"), f.tail)) return std::string("is cut short: its ") + f.name + " data do not end";
  return "";
}

}  // namespace plotdev
