/*
 * Builds channel files in memory and writes them to a test's own directory, starts the program
 * there through mpiexec, and parses a group file back into header lines, keys and floats. Writing
 * and reading share one layout, a header block of fixed size followed by raw floats in the
 * machine's byte order. The channel names returned are relative, so they resolve only when the run
 * uses the directory they were written to.
 */
#include "cornerturn_harness.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cornerturn_test {

constexpr size_t kHeaderBytes = 4096;

std::string channel_header_text(int64_t channel) {
  return "TELESCOPE test array\nFREQ " + std::to_string(1400 + channel) + "\n";
}

void write_with_header(const std::filesystem::path& path, const std::string& header_text,
                       const std::vector<float>& values) {
  std::string bytes = header_text;
  // Pads the text with NULs to the full block; a longer text would be cut here.
  bytes.resize(kHeaderBytes, '\0');
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // program reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> write_channel_files(const std::filesystem::path& dir, int64_t channels, int64_t beams,
                                             int64_t samples) {
  std::vector<std::string> names;
  for (int64_t c = 0; c < channels; ++c) {
    std::vector<float> values;
    // The sample index runs fastest: with 4 samples, beam 1 sample 2 lands at index 6.
    for (int64_t b = 0; b < beams; ++b)
      for (int64_t s = 0; s < samples; ++s) values.push_back(sample_value(c, b, s));
    names.push_back("ch" + std::to_string(c));
    write_with_header(dir / names.back(), channel_header_text(c), values);
  }
  return names;
}

GroupFile read_group_file(const std::filesystem::path& path) {
  const std::string bytes = read_whole_file(path.string());
  GroupFile g;
  // A file too short for a header gives an empty result, not a failure, so callers notice it by
  // the missing lines and data.
  if (bytes.size() < kHeaderBytes) return g;
  const std::string block = bytes.substr(0, kHeaderBytes);
  const size_t text_end = block.find('\0');
  const std::string text = block.substr(0, text_end);
  g.header_nul_padding = text_end == std::string::npos ? 0 : kHeaderBytes - text_end;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    g.lines.push_back(line);
    // Splits at the first space only, so "TELESCOPE test array" gives the value "test array". For
    // a repeated key emplace keeps the first value, while lines holds both.
    const size_t space = line.find(' ');
    if (space != std::string::npos) g.keys.emplace(line.substr(0, space), line.substr(space + 1));
  }
  g.data.resize((bytes.size() - kHeaderBytes) / sizeof(float));
  if (!g.data.empty()) std::memcpy(g.data.data(), bytes.data() + kHeaderBytes, g.data.size() * sizeof(float));
  return g;
}

LimitedRun run_cornerturn(int ranks, const std::vector<std::string>& args, const std::filesystem::path& dir,
                          const Limits& limits) {
  std::vector<std::string> program_and_args{RAVIX_CORNERTURN};
  program_and_args.insert(program_and_args.end(), args.begin(), args.end());
  return run_limited(mpiexec(), mpirun_arguments(ranks, program_and_args), dir.string(), limits);
}

void ScratchDir::SetUp() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable string, which then
  // holds the real name.
  std::string name = (std::filesystem::temp_directory_path() / "ravix_cornerturn_test_XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir_ = name;
}

void ScratchDir::TearDown() { std::filesystem::remove_all(dir_); }

}  // namespace cornerturn_test
