// ravix_corr_fscr: reduces the frequency resolution of one correlator product
// file by adding groups of adjacent channels of every row, after zeroing the
// middle channel of each row.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "file_io.h"
#include "pending_output.h"
#include "regular_input.h"
#include "two_halves.h"
#include "whole_file_buffer.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_corr_fscr [options] nant input output\n"
    " nant         number of antenna in input file\n"
    " input        input filename\n"
    " output       output filename\n"
    " -a           interpret files as auto-correlation data\n"
    " -F nchan     fscrunch the output to nchan channels [default 1 channel]\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

void print_usage() { std::fputs(kUsage, stdout); }

// Base-10 conversion of the leading digits; trailing text is ignored.
long long leading_integer(const char* text) { return std::strtoll(text, nullptr, 10); }

struct Settings {
  bool auto_correlation = false;
  bool verbose = false;
  long long nchan_out = 1;
  const char* nchan_out_text = "1";
  const char* nant_text = nullptr;
  std::string input;
  std::string output;
};

// Output channels summed side by side: each sum still runs over its channels
// in ascending order, so the rounding is that of one sum at a time, but the
// adds of different sums do not wait for each other.
constexpr uint64_t kChannelsAtOnce = 8;
// Channels of each group copied at a time into a small tile: the groups may
// lie a power of two apart, and reading all of them in step would map them
// to the same few cache sets and miss the first-level cache on every float.
constexpr uint64_t kTileChannels = 64;

// Adds channels 0 .. n - 1 of each of `Channels` groups, in that order, to
// the group's sums; from[k] is group k's first float.
template <uint64_t Channels, int FloatsPerElement>
void add_channels(float (&sum)[Channels][FloatsPerElement], const float* const (&from)[Channels], uint64_t n) {
  for (uint64_t c = 0; c < n; ++c) {
    for (uint64_t k = 0; k < Channels; ++k) {
      for (int p = 0; p < FloatsPerElement; ++p) sum[k][p] += from[k][c * FloatsPerElement + p];
    }
  }
}

// Sums output channels first .. first + Channels - 1 of one row. Output
// channel k, part p adds input floats (k * group + c) * FloatsPerElement + p
// for c = 0 .. group - 1, from 0.0f. Groups shorter than a tile lie close
// together and are read in place.
template <uint64_t Channels, int FloatsPerElement>
void scrunch_channels(const float* row, float* scrunched, uint64_t first, uint64_t group) {
  float sum[Channels][FloatsPerElement] = {};
  const float* from[Channels];
  if (group < kTileChannels) {
    for (uint64_t k = 0; k < Channels; ++k) from[k] = row + (first + k) * group * FloatsPerElement;
    add_channels(sum, from, group);
  } else {
    float tile[Channels][kTileChannels * FloatsPerElement];
    for (uint64_t k = 0; k < Channels; ++k) from[k] = tile[k];
    for (uint64_t c0 = 0; c0 < group; c0 += kTileChannels) {
      const uint64_t n = group - c0 < kTileChannels ? group - c0 : kTileChannels;
      for (uint64_t k = 0; k < Channels; ++k) {
        std::memcpy(tile[k], row + ((first + k) * group + c0) * FloatsPerElement,
                    n * FloatsPerElement * sizeof(float));
      }
      add_channels(sum, from, n);
    }
  }
  std::memcpy(scrunched + first * FloatsPerElement, sum, sizeof sum);
}

// Output channels k_begin .. k_end - 1 of one row.
template <int FloatsPerElement>
void scrunch_row(const float* row, float* scrunched, uint64_t k_begin, uint64_t k_end, uint64_t group) {
  uint64_t k = k_begin;
  for (; k + kChannelsAtOnce <= k_end; k += kChannelsAtOnce) {
    scrunch_channels<kChannelsAtOnce, FloatsPerElement>(row, scrunched, k, group);
  }
  for (; k < k_end; ++k) scrunch_channels<1, FloatsPerElement>(row, scrunched, k, group);
}

void zero_middle_channels(float* in, long long rows, uint64_t nchan_in, int floats_per_element) {
  for (long long r = 0; r < rows; ++r) {
    float* row = in + r * nchan_in * floats_per_element;
    for (int part = 0; part < floats_per_element; ++part) row[(nchan_in / 2) * floats_per_element + part] = 0.0f;
  }
}

// Output channels begin .. end - 1 counted over all rows (row r holds
// r * nchan_out onwards), each the sum of its group of `group` channels in
// ascending order.
void scrunch_outputs(const float* in, float* out, uint64_t begin, uint64_t end, uint64_t nchan_in,
                     uint64_t nchan_out, int floats_per_element) {
  const uint64_t group = nchan_in / nchan_out;
  while (begin < end) {
    const uint64_t r = begin / nchan_out;
    const uint64_t row_end = (r + 1) * nchan_out < end ? (r + 1) * nchan_out : end;
    const float* row = in + r * nchan_in * floats_per_element;
    float* scrunched = out + r * nchan_out * floats_per_element;
    if (floats_per_element == 1) {
      scrunch_row<1>(row, scrunched, begin - r * nchan_out, row_end - r * nchan_out, group);
    } else {
      scrunch_row<2>(row, scrunched, begin - r * nchan_out, row_end - r * nchan_out, group);
    }
    begin = row_end;
  }
}

int run(const Settings& s) {
  const long long nant = leading_integer(s.nant_text);
  const long long min_nant = s.auto_correlation ? 1 : 2;
  if (nant < min_nant || nant > INT32_MAX) {
    std::fprintf(stderr, "ERROR: nant [%s] must be between %lld and %d for %s data\n", s.nant_text,
                 min_nant, INT32_MAX, s.auto_correlation ? "auto-correlation" : "cross-correlation");
    return 1;
  }
  if (s.nchan_out < 1) {
    std::fprintf(stderr, "ERROR: output nchan [%s] must be at least 1\n", s.nchan_out_text);
    return 1;
  }
  const long long rows = s.auto_correlation ? nant : nant * (nant - 1) / 2;
  const int floats_per_element = s.auto_correlation ? 1 : 2;
  const long long element_bytes = floats_per_element * static_cast<long long>(sizeof(float));

  if (s.verbose) std::fprintf(stderr, "input=%s output=%s\n", s.input.c_str(), s.output.c_str());

  long long size = 0;
  if (!regular_input_size(s.input, size)) return 1;
  if (s.verbose) std::fprintf(stderr, "input filesize is %lld bytes\n", size);

  // Divided in two steps so that rows × element size cannot overflow.
  const uint64_t nchan_in = static_cast<uint64_t>(size / element_bytes / rows);
  if (nchan_in == 0) {
    std::fprintf(stderr, "ERROR: input file [%s] of %lld bytes holds less than one channel per row (%lld rows)\n",
                 s.input.c_str(), size, rows);
    return 1;
  }
  const long long row_bytes = static_cast<long long>(nchan_in) * element_bytes;
  if (size != rows * row_bytes) {
    // A size that is not whole rows means nant or the kind does not match the
    // file; scrunching it would mix channels of different rows.
    std::fprintf(stderr, "ERROR: input file [%s] size [%lld] is not a whole number of channels per row (%lld rows)\n",
                 s.input.c_str(), size, rows);
    return 1;
  }
  const uint64_t nchan_out = static_cast<uint64_t>(s.nchan_out);
  if (nchan_in % nchan_out != 0) {
    std::fprintf(stderr, "ERROR: output nchan must be a divisor of the input nchan [%llu]\n",
                 static_cast<unsigned long long>(nchan_in));
    return 1;
  }
  if (s.verbose) {
    std::fprintf(stderr, "nchan_in=%llu nchan_out=%llu\n", static_cast<unsigned long long>(nchan_in),
                 static_cast<unsigned long long>(nchan_out));
  }

  WholeFileBuffer in(static_cast<size_t>(size));
  {
    UniqueFd input(::open(s.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
      std::fprintf(stderr, "ERROR: failed to open input file [%s]: %s\n", s.input.c_str(), std::strerror(errno));
      return 1;
    }
    if (!in) {
      std::fprintf(stderr, "ERROR: failed to allocate %lld bytes for out\n", size);
      return 1;
    }
    // Both halves at once: reading into fresh memory is bound by one core.
    const auto read_part = [&](size_t begin, size_t end) {
      return read_fully_at(input.get(), in.as<char>() + begin, end - begin, begin) == end - begin;
    };
    if (!in_two_halves(static_cast<size_t>(size), kHugePageBytes, read_part)) {
      std::fprintf(stderr, "ERROR: failed to read %lld bytes from file %s\n", size, s.input.c_str());
      return 1;
    }
  }

  const long long size_out = rows * static_cast<long long>(nchan_out) * element_bytes;
  if (s.verbose) std::fprintf(stderr, "file_size_out=%lld\n", size_out);
  WholeFileBuffer out(static_cast<size_t>(size_out));
  if (!out) {
    std::fprintf(stderr, "ERROR: failed to allocate %lld bytes for out\n", size_out);
    return 1;
  }
  zero_middle_channels(in.as<float>(), rows, nchan_in, floats_per_element);
  const auto scrunch_part = [&](size_t begin, size_t end) {
    scrunch_outputs(in.as<float>(), out.as<float>(), begin, end, nchan_in, nchan_out, floats_per_element);
    return true;
  };
  in_two_halves(static_cast<size_t>(rows) * nchan_out, kChannelsAtOnce, scrunch_part);
  in.release();

  PendingOutput output;
  if (!output.open(s.output)) {
    std::fprintf(stderr, "ERROR: failed to open output file [%s] for writing: %s\n", s.output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  const bool written = write_fully(output.fd(), out.as<float>(), static_cast<size_t>(size_out));
  if (written && s.verbose) std::fprintf(stderr, "closing output file\n");
  if (!written || !output.commit()) {
    std::fprintf(stderr, "ERROR: failed to write file[%s] for writing: %s\n", s.output.c_str(), std::strerror(errno));
    return 1;
  }
  if (s.verbose) std::fprintf(stderr, "freeing out [%p]\n", out.as<void>());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  int opt;
  while ((opt = getopt(argc, argv, "aF:hv")) != -1) {
    switch (opt) {
      case 'a':
        s.auto_correlation = true;
        break;
      case 'F':
        s.nchan_out = leading_integer(optarg);
        s.nchan_out_text = optarg;
        break;
      case 'v':
        s.verbose = true;
        break;
      default:  // -h and every unknown option
        print_usage();
        return 0;
    }
  }
  if (argc - optind != 3) {
    std::fputs("ERROR: 3 command line arguments are required\n", stderr);
    print_usage();
    return 1;
  }
  s.nant_text = argv[optind];
  s.input = argv[optind + 1];
  s.output = argv[optind + 2];
  return run(s);
}
