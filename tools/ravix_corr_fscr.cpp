// ravix_corr_fscr: reduces the frequency resolution of one correlator product
// file by adding groups of adjacent channels of every row, after zeroing the
// middle channel of each row.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "channel_scrunch.h"
#include "file_io.h"
#include "pending_output.h"
#include "regular_input.h"
#include "shared_pieces.h"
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

// Input bytes read and then scrunched at a time by each thread, so that the
// scrunch finds them in the core's second-level cache instead of going back
// to main memory for the whole file.
constexpr uint64_t kPieceBytes = 256 << 10;
// Pieces a thread takes at a time: about a huge page of the input, so that
// the two threads seldom fault in the same huge page, where one would wait
// for the other to clear it.
constexpr uint64_t kPiecesPerTake = kHugePageBytes / kPieceBytes;
// Output channels summed together when their groups are too long for a piece
// (they are then read and summed a part of every group at a time).
constexpr uint64_t kLongGroupsAtOnce = 8;

// Zeroes the middle channel of every row whose middle channel lies in input
// elements [first, last), which were just read into `in`.
void zero_middle_channels(float* in, uint64_t first, uint64_t last, uint64_t nchan_in, int floats_per_element) {
  for (uint64_t r = first / nchan_in; r * nchan_in < last; ++r) {
    const uint64_t middle = r * nchan_in + nchan_in / 2;
    if (middle < first || middle >= last) continue;
    for (int part = 0; part < floats_per_element; ++part) in[middle * floats_per_element + part] = 0.0f;
  }
}

struct Layout {
  uint64_t rows, nchan_in, nchan_out;
  int floats_per_element;
};

// Reads the whole file into `in` and scrunches it into `out`, which starts
// all zero. Two threads take pieces of the output channels in turn; each
// reads a piece's input and sums it while it is still in the cache: whole
// groups of many output channels at once when groups are short (one
// contiguous range of the file), else the next part of each of a few long
// groups. False when the file ends early or fails.
bool read_and_scrunch(int fd, const Layout& l, float* in, float* out) {
  const uint64_t group = l.nchan_in / l.nchan_out;
  const uint64_t element_bytes = l.floats_per_element * sizeof(float);
  const bool short_groups = kLongGroupsAtOnce * group * element_bytes <= kPieceBytes;
  const uint64_t outputs_at_once =
      short_groups ? kPieceBytes / (group * element_bytes) / kLongGroupsAtOnce * kLongGroupsAtOnce : kLongGroupsAtOnce;
  const uint64_t channels_at_once = short_groups ? group : kPieceBytes / (kLongGroupsAtOnce * element_bytes);
  const auto read_elements = [&](uint64_t first, uint64_t last) {
    const uint64_t offset = first * element_bytes;
    const uint64_t bytes = (last - first) * element_bytes;
    if (read_fully_at(fd, reinterpret_cast<char*>(in) + offset, bytes, offset) != bytes) return false;
    zero_middle_channels(in, first, last, l.nchan_in, l.floats_per_element);
    return true;
  };
  const auto scrunch_pieces = [&](size_t begin, size_t end) {
    for (uint64_t k = begin; k < end; k += outputs_at_once) {
      const uint64_t k_end = std::min<uint64_t>(end, k + outputs_at_once);
      for (uint64_t c = 0; c < group; c += channels_at_once) {
        const uint64_t c_end = std::min(group, c + channels_at_once);
        if (short_groups) {
          if (!read_elements(k * group, k_end * group)) return false;
        } else {
          for (uint64_t j = k; j < k_end; ++j) {
            if (!read_elements(j * group + c, j * group + c_end)) return false;
          }
        }
        add_group_channels(in, out + k * l.floats_per_element, k, k_end - k, group, c, c_end, l.floats_per_element);
      }
    }
    return true;
  };
  return on_two_threads(l.rows * l.nchan_out, outputs_at_once * kPiecesPerTake, scrunch_pieces);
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
  UniqueFd input(::open(s.input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) {
    std::fprintf(stderr, "ERROR: failed to open input file [%s]: %s\n", s.input.c_str(), std::strerror(errno));
    return 1;
  }
  if (!in) {
    std::fprintf(stderr, "ERROR: failed to allocate %lld bytes for out\n", size);
    return 1;
  }
  const long long size_out = rows * static_cast<long long>(nchan_out) * element_bytes;
  if (s.verbose) std::fprintf(stderr, "file_size_out=%lld\n", size_out);
  WholeFileBuffer out(static_cast<size_t>(size_out));
  if (!out) {
    std::fprintf(stderr, "ERROR: failed to allocate %lld bytes for out\n", size_out);
    return 1;
  }
  const Layout layout{static_cast<uint64_t>(rows), nchan_in, nchan_out, floats_per_element};
  if (!read_and_scrunch(input.get(), layout, in.as<float>(), out.as<float>())) {
    std::fprintf(stderr, "ERROR: failed to read %lld bytes from file %s\n", size, s.input.c_str());
    return 1;
  }
  input = UniqueFd();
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
