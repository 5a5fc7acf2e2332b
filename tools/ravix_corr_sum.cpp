// ravix_corr_sum: adds correlator product files of one kind element by
// element, in single precision and in input order.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "file_io.h"
#include "pending_output.h"
#include "product_inputs.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_corr_sum [options] output_file\n"
    " -a file      auto-correlation file to sum\n"
    " -c file      cross-correlation file to sum\n"
    " -h           plot this help\n"
    " -v           be verbose\n";

// The buffers never overlap; saying so lets the compiler vectorise the loop.
void add_into(float* __restrict sum, const float* __restrict values, size_t count) {
  for (size_t i = 0; i < count; ++i) sum[i] += values[i];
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
  HeapArray<float> sum = allocate_array<float>(count, true);
  HeapArray<float> values = allocate_array<float>(count);
  if (!sum || !values) {
    std::fprintf(stderr, "ERROR: failed to allocate 2 buffers of %lld bytes\n", size);
    return 1;
  }
  for (size_t j = 0; j < cl.inputs.size(); ++j) {
    const char* path = cl.inputs[j].c_str();
    UniqueFd input(::open(path, O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
      std::fprintf(stderr, "ERROR: failed to open file[%zu] %s: %s\n", j, path, std::strerror(errno));
      return 1;
    }
    if (read_fully(input.get(), values.get(), static_cast<size_t>(size)) != static_cast<size_t>(size)) {
      std::fprintf(stderr, "ERROR: failed to read %lld bytes from file %s\n", size, path);
      return 1;
    }
    add_into(sum.get(), values.get(), count);
  }

  PendingOutput output;
  if (!output.open(output_path)) {
    std::fprintf(stderr, "ERROR: failed to open output file[%s] for writing: %s\n", output_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!write_fully(output.fd(), sum.get(), static_cast<size_t>(size)) || !output.commit()) {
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
