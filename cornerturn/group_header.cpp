/*
 * Builds the fixed-size text block at the start of a beam-group file: the group's own description
 * first, then as many lines from the channel headers as fit, then NUL padding. Each channel header
 * is split into lines, and counting how many channels hold each line decides whether it is carried
 * once for all or once per channel.
 */
#include "group_header.h"

#include <map>
#include <set>
#include <sstream>

#include "file_layout.h"

namespace ravix_cornerturn {
namespace {

// Trailing blanks and carriage returns are cut, so lines that differ only there compare equal;
// lines with nothing else are dropped.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos) lines.push_back(line.substr(0, end + 1));
  }
  return lines;
}

// The carried lines in order: common lines of channel 0's order first, then
// each channel's own lines.
std::vector<std::string> carried_lines(const std::vector<std::string>& headers) {
  std::vector<std::vector<std::string>> per_channel;
  std::map<std::string, size_t> channels_holding;
  for (const std::string& h : headers) {
    per_channel.push_back(lines_of(h));
    // The set counts a line once per channel. Without it, a line standing twice in one of two
    // headers would reach a count of 2 and pass as common.
    for (const std::string& line : std::set<std::string>(per_channel.back().begin(), per_channel.back().end()))
      ++channels_holding[line];
  }
  std::vector<std::string> carried;
  const auto common = [&](const std::string& line) { return channels_holding[line] == headers.size(); };
  if (!per_channel.empty())
    for (const std::string& line : per_channel[0])
      if (common(line)) carried.push_back("INPUT " + line);
  for (size_t c = 0; c < per_channel.size(); ++c)
    for (const std::string& line : per_channel[c])
      if (!common(line)) carried.push_back("INPUT_CHAN" + std::to_string(c) + " " + line);
  return carried;
}

}  // namespace

// The scan is bounded by `size`, so a block without a NUL is returned whole.
std::string header_text(const char* block, int64_t size) {
  int64_t n = 0;
  while (n < size && block[n] != '\0') ++n;
  return std::string(block, static_cast<size_t>(n));
}

std::string group_header(const GroupDescription& d, const std::vector<std::string>& channel_headers) {
  std::ostringstream own;
  own << "HEADER_SIZE " << kHeaderBytes << "\n"
      << "DATA_TYPE float32\n"
      << "DATA_ORDER beam channel sample\n"
      << "BEAM_GROUP " << d.group << "\n"
      << "NBEAM_GROUPS " << d.groups << "\n"
      << "NBEAM " << d.beams << "\n"
      << "BEAM_FIRST " << d.first_beam << "\n"
      << "BEAM_LAST " << d.first_beam + d.beams - 1 << "\n"
      << "NBEAM_TOTAL " << d.total_beams << "\n"
      << "NCHAN " << d.channels << "\n"
      << "CHAN_FIRST 0\n"
      << "CHAN_LAST " << d.channels - 1 << "\n"
      << "NSAMP " << d.samples << "\n";
  std::string text = own.str();
  // Room for the omission line and the terminating NUL.
  const size_t limit = kHeaderBytes - 40;
  const std::vector<std::string> carried = carried_lines(channel_headers);
  // Stops at the first line that does not fit, even if a later one would, so the lines left out
  // are exactly those from `taken` on and the count below is their number.
  size_t taken = 0;
  while (taken < carried.size() && text.size() + carried[taken].size() + 1 <= limit) text += carried[taken++] + "\n";
  if (taken < carried.size()) text += "INPUT_LINES_OMITTED " + std::to_string(carried.size() - taken) + "\n";
  text.resize(kHeaderBytes, '\0');
  return text;
}

}  // namespace ravix_cornerturn
