// ravix_voltplot: diagnostic plots of the voltages of a recording.
#include "diagnostics.h"
#include "options.h"
#include "plot_files.h"
#include "voltage_file.h"

#include <cstdio>
#include <new>

namespace {

// Returns the exit status: 0 for help or a complete set of plots, 1 for a failure.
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
  Voltages voltages;
  if (!read_voltages(options, voltages)) return 1;
  // Without -c or -a, parse_options could not check the selection because the shape was not yet
  // known, so it is checked after reading.
  if (!options.shape_given && !check_selection(options)) return 1;
  // Guarantees the spectrum at least one whole block; an npt of 0 passes.
  if (options.npt > voltages.nsamp) {
    fprintf(stderr, "ERROR: %s holds %llu time samples, fewer than the %u of one transform\n",
            options.input.c_str(), static_cast<unsigned long long>(voltages.nsamp), options.npt);
    return 1;
  }
  return draw_diagnostics(options, voltages) ? 0 : 1;
}

}  // namespace

// Running out of memory anywhere in run ends here, with a message and status 1.
int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    // A plot left open at this point is not reported as written.
    fprintf(stderr, "ERROR: not enough memory for the input and its plots\n");
    return 1;
  }
}
