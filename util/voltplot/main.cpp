// ravix_voltplot: diagnostic plots of a raw voltage file.
#include "diagnostics.h"
#include "options.h"
#include "plot_files.h"
#include "voltage_file.h"

#include <cstdio>
#include <new>

namespace {

int run(int argc, char **argv) {
  VoltplotOptions options;
  switch (parse_options(argc, argv, options)) {
    case ParseResult::help: print_usage(stdout); return 0;
    case ParseResult::error: return 1;
    case ParseResult::run: break;
  }
  if (!known_device(options.device)) {
    fprintf(stderr, "ERROR: unknown device '%s'; use png, svg, eps, pdf, vpdf, ps, vps or null\n",
            options.device.c_str());
    return 1;
  }
  std::vector<int8_t> voltages;
  if (!read_voltage_file(options.input, voltages)) return 1;

  const size_t frame = size_t{2} * options.nchan * options.nant;
  const size_t nsamp = voltages.size() / frame;
  if (nsamp == 0) {
    fprintf(stderr, "ERROR: %s holds %zu bytes, less than one time sample of %zu bytes\n",
            options.input.c_str(), voltages.size(), frame);
    return 1;
  }
  if (nsamp > 0x7fffffff) {
    fprintf(stderr, "ERROR: %s holds more than 2147483647 time samples\n", options.input.c_str());
    return 1;
  }
  if (options.npt > nsamp) {
    fprintf(stderr, "ERROR: %s holds %zu time samples, fewer than the %u of one transform\n",
            options.input.c_str(), nsamp, options.npt);
    return 1;
  }
  return draw_diagnostics(options, voltages, static_cast<unsigned>(nsamp)) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    // A plot left open at this point is not reported as written.
    fprintf(stderr, "ERROR: not enough memory for the input and its plots\n");
    return 1;
  }
}
