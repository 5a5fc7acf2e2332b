// ravix_corr_fsum: joins correlator product files of different sub-bands in
// frequency, writing row r of every input side by side, in input order.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "buffered_streams.h"
#include "file_io.h"
#include "pending_output.h"
#include "product_inputs.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_corr_fsum [options] npt output_file\n"
    " sums AC or CC files in frequency\n"
    " npt          number of fine channels in input files\n"
    " -a file      auto-correlation file to sum\n"
    " -c file      cross-correlation file to sum\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

// Read-ahead per input and write-behind for the output: the inputs are
// interleaved in pieces that may be only a few bytes long. The read-ahead
// budget is shared by all inputs, and no buffer is larger than the data it
// will ever hold, so many small inputs take little memory. The buffers of a
// few inputs and the output stay in the second-level cache, where every
// byte is copied twice (from the page cache, then into the output row);
// buffers of megabytes measured a third slower, their fresh pages faulted in
// and their bytes fetched back from further out.
constexpr size_t kReadAheadBudget = 64 << 20;
constexpr size_t kMinReadAheadBytes = 64 << 10;
constexpr size_t kMaxReadAheadBytes = 256 << 10;
constexpr size_t kWriteBehindBytes = 512 << 10;

size_t read_ahead_bytes(size_t input_count, long long input_size) {
  const size_t share = std::clamp(kReadAheadBudget / input_count, kMinReadAheadBytes, kMaxReadAheadBytes);
  return std::min(share, static_cast<size_t>(input_size));
}

// npt in full: a decimal integer from 1 to INT32_MAX with nothing after it.
// "%d" would take "16k" as 16 and wrap numbers beyond 32 bits into others.
std::optional<long long> parse_npt(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "ERROR: could not parse npt from %s\n", text);
    return std::nullopt;
  }
  if (errno == ERANGE || value < 1 || value > INT32_MAX) {
    std::fprintf(stderr, "ERROR: npt [%s] must be between 1 and %d\n", text, INT32_MAX);
    return std::nullopt;
  }
  return value;
}

int run(const ProductCommandLine& cl) {
  const char* npt_text = cl.positional[0];
  const std::string output_path = cl.positional[1];
  const std::optional<long long> npt = parse_npt(npt_text);
  if (!npt) return 1;

  long long reference_size = 0;
  std::vector<UniqueFd> inputs;
  for (size_t j = 0; j < cl.inputs.size(); ++j) {
    if (!check_input_size(cl.inputs[j], j, reference_size)) return 1;
    UniqueFd fd(::open(cl.inputs[j].c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      std::fprintf(stderr, "ERROR: failed to open file[%zu] %s for reading\n", j, cl.inputs[j].c_str());
      return 1;
    }
    inputs.push_back(std::move(fd));
  }
  if (!check_whole_elements(reference_size, cl.auto_correlation)) return 1;
  if (cl.verbose) std::fprintf(stderr, "input filesize is %lld bytes\n", reference_size);

  const long long chunk = *npt * element_bytes(cl.auto_correlation);
  if (reference_size % chunk != 0) {
    // The rows of the inputs would not line up: the output would mix
    // channels of different rows and lose the bytes at the end.
    std::fprintf(stderr,
                 "ERROR: input file size [%lld] is not a whole number of rows of npt [%lld] channels (%lld bytes)\n",
                 reference_size, *npt, chunk);
    return 1;
  }
  const long long rows = reference_size / chunk;

  PendingOutput output;
  if (!output.open(output_path)) {
    std::fprintf(stderr, "ERROR: failed to open output file[%s] for writing: %s\n", output_path.c_str(),
                 std::strerror(errno));
    return 1;
  }

  const auto report_write_failure = [&] {
    std::fprintf(stderr, "ERROR: failed to write %lld bytes to %s: %s\n", chunk, output_path.c_str(),
                 std::strerror(errno));
    return 1;
  };
  if (rows > 0) {
    std::vector<BufferedReader> readers;
    const size_t read_ahead = read_ahead_bytes(inputs.size(), reference_size);
    for (const UniqueFd& fd : inputs) readers.emplace_back(fd.get(), read_ahead);
    const long long output_size = reference_size * static_cast<long long>(inputs.size());
    BufferedWriter writer(output.fd(), std::min(kWriteBehindBytes, static_cast<size_t>(output_size)));
    // Pieces that fit are read straight into the output buffer; larger ones
    // go through a piece buffer of their own.
    const size_t piece_bytes = static_cast<size_t>(chunk);
    const bool in_place = piece_bytes <= writer.capacity();
    const PageAlignedBytes piece = in_place ? nullptr : allocate_page_aligned(piece_bytes);
    for (long long r = 0; r < rows; ++r) {
      for (size_t j = 0; j < readers.size(); ++j) {
        char* const into = in_place ? writer.reserve(piece_bytes) : piece.get();
        if (into == nullptr) {
          return report_write_failure();
        }
        if (!readers[j].read_exact(into, piece_bytes)) {
          std::fprintf(stderr, "ERROR: failed to read %lld bytes from file %s\n", chunk, cl.inputs[j].c_str());
          return 1;
        }
        if (!in_place && !writer.append(piece.get(), piece_bytes)) {
          return report_write_failure();
        }
      }
    }
    if (!writer.flush()) {
      return report_write_failure();
    }
  }
  if (!output.commit()) {
    return report_write_failure();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProductCommandLine cl;
  if (const auto status = parse_product_command_line(argc, argv, 2, "ERROR: 2 command line arguments are required\n",
                                                     kUsage, cl)) {
    return *status;
  }
  try {
    return run(cl);
  } catch (const std::bad_alloc&) {
    // Unwinding removes the unfinished output.
    std::fputs("ERROR: out of memory\n", stderr);
    return 1;
  }
}
