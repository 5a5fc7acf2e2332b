// ravix_corr_sum: adds correlator product files of one kind element by
// element, in single precision and in input order.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "pending_output.h"
#include "product_inputs.h"
#include "shared_pieces.h"
#include "whole_file_buffer.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_corr_sum [options] output_file\n"
    " -a file      auto-correlation file to sum\n"
    " -c file      cross-correlation file to sum\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

// Floats of every input read and added at a time: small enough for the
// core's second-level cache.
constexpr size_t kPieceFloats = (256 << 10) / sizeof(float);

// Four floats at a time: each lane makes the same single-precision add as a
// float on its own would.
using Float4 = float __attribute__((vector_size(16)));

// sum[i] = step(sum[i], values[i]) for every i, four at a time where the
// count allows; `step` is written once for a float and for four.
template <typename Step>
void update_sum(float* sum, const float* values, size_t count, Step step) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Float4 s;
    Float4 v;
    std::memcpy(&s, sum + i, sizeof s);
    std::memcpy(&v, values + i, sizeof v);
    s = step(s, v);
    std::memcpy(sum + i, &s, sizeof s);
  }
  for (; i < count; ++i) sum[i] = step(sum[i], values[i]);
}

// The sum is 0.0f + input 0 + input 1 + ..., rounded after every add. Input 0
// is read straight into the sum and the leading 0.0f added in the first
// pass, which keeps the bits the sum from zero gives: -0 becomes +0 and a
// signalling NaN becomes quiet.
void start_sum(float* sum, size_t count) {
  update_sum(sum, sum, count, [](auto s, auto) { return 0.0f + s; });
}

void start_sum_and_add(float* sum, const float* values, size_t count) {
  update_sum(sum, values, count, [](auto s, auto v) { return (0.0f + s) + v; });
}

void add_into(float* sum, const float* values, size_t count) {
  update_sum(sum, values, count, [](auto s, auto v) { return s + v; });
}

// Opens the inputs in order; prints the error and returns nothing when one
// cannot be opened.
std::optional<std::vector<UniqueFd>> open_inputs(const std::vector<std::string>& paths) {
  std::vector<UniqueFd> inputs;
  for (size_t j = 0; j < paths.size(); ++j) {
    UniqueFd input(::open(paths[j].c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
      std::fprintf(stderr, "ERROR: failed to open file[%zu] %s: %s\n", j, paths[j].c_str(), std::strerror(errno));
      return std::nullopt;
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

int run(const ProductCommandLine& cl) {
  const std::string output_path = cl.positional[0];
  long long size = 0;
  for (size_t j = 0; j < cl.inputs.size(); ++j) {
    if (!check_input_size(cl.inputs[j], j, size)) return 1;
  }
  if (!check_whole_elements(size, cl.auto_correlation)) return 1;
  if (cl.verbose) std::fprintf(stderr, "input filesize s is %lld bytes\n", size);

  const size_t count = static_cast<size_t>(size) / sizeof(float);
  const size_t bytes = static_cast<size_t>(size);
  WholeFileBuffer sum(bytes);
  WholeFileBuffer values(cl.inputs.size() > 1 ? bytes : 1);
  if (!sum || !values) {
    std::fprintf(stderr, "ERROR: failed to allocate 2 buffers of %lld bytes\n", size);
    return 1;
  }
  const std::optional<std::vector<UniqueFd>> inputs = open_inputs(cl.inputs);
  if (!inputs) return 1;

  // Two threads take pieces of the floats in turn. A piece is read from
  // every input in order, each added as soon as it is read, so that the
  // piece of the sum stays in the cache from the first input to the last.
  std::mutex failure_mutex;
  size_t failed_input = cl.inputs.size();
  const auto sum_piece = [&](size_t begin, size_t end) {
    const size_t n = end - begin;
    float* const total = sum.as<float>() + begin;
    float* const part = values.as<float>() + begin;
    for (size_t j = 0; j < inputs->size(); ++j) {
      float* const into = j == 0 ? total : part;
      if (read_fully_at((*inputs)[j].get(), into, n * sizeof(float), begin * sizeof(float)) != n * sizeof(float)) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        failed_input = std::min(failed_input, j);
        return false;
      }
      if (inputs->size() == 1) {
        start_sum(total, n);
      } else if (j == 1) {
        start_sum_and_add(total, part, n);
      } else if (j > 1) {
        add_into(total, part, n);
      }
    }
    return true;
  };
  // A thread takes a huge page of floats at a time, so that the threads
  // seldom fault in the same huge page, where one would wait for the other
  // to clear it.
  const auto sum_pieces = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i += kPieceFloats) {
      if (!sum_piece(i, std::min(end, i + kPieceFloats))) return false;
    }
    return true;
  };
  if (!on_two_threads(count, kHugePageBytes / sizeof(float), sum_pieces)) {
    std::fprintf(stderr, "ERROR: failed to read %lld bytes from file %s\n", size, cl.inputs[failed_input].c_str());
    return 1;
  }

  PendingOutput output;
  if (!output.open(output_path)) {
    std::fprintf(stderr, "ERROR: failed to open output file[%s] for writing: %s\n", output_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!write_fully(output.fd(), sum.as<float>(), bytes) || !output.commit()) {
    std::fprintf(stderr, "ERROR: failed to write to %s: %s\n", output_path.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProductCommandLine cl;
  if (const auto status = parse_product_command_line(argc, argv, 1, "ERROR: 1 command line argument is required\n",
                                                     kUsage, cl)) {
    return *status;
  }
  return run(cl);
}
