// ravix_corr_sum: adds correlator product files of one kind element by
// element, in single precision and in input order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "file_io.h"
#include "pending_output.h"
#include "product_inputs.h"
#include "whole_file_buffer.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_corr_sum [options] output_file\n"
    " -a file      auto-correlation file to sum\n"
    " -c file      cross-correlation file to sum\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

// The sum is 0.0f + input 0 + input 1 + ..., rounded after every add. Input 0
// is read straight into the sum and the leading 0.0f added in the first
// pass, which keeps the bits the sum from zero gives: -0 becomes +0 and a
// signalling NaN becomes quiet.
void start_sum(float* __restrict sum, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] = 0.0f + sum[i];
}

void start_sum_and_add(float* __restrict sum, const float* __restrict values, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] = (0.0f + sum[i]) + values[i];
}

// The buffers never overlap; saying so lets the compiler vectorise the loop.
void add_into(float* __restrict sum, const float* __restrict values, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += values[i];
}

bool read_input(const std::string& path, size_t index, void* data, size_t size) {
  UniqueFd input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) {
    std::fprintf(stderr, "ERROR: failed to open file[%zu] %s: %s\n", index, path.c_str(), std::strerror(errno));
    return false;
  }
  if (read_fully(input.get(), data, size) != size) {
    std::fprintf(stderr, "ERROR: failed to read %zu bytes from file %s\n", size, path.c_str());
    return false;
  }
  return true;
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
  if (!read_input(cl.inputs[0], 0, sum.as<float>(), bytes)) return 1;
  if (cl.inputs.size() == 1) start_sum(sum.as<float>(), count);
  for (size_t j = 1; j < cl.inputs.size(); ++j) {
    if (!read_input(cl.inputs[j], j, values.as<float>(), bytes)) return 1;
    if (j == 1) {
      start_sum_and_add(sum.as<float>(), values.as<float>(), count);
    } else {
      add_into(sum.as<float>(), values.as<float>(), count);
    }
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
