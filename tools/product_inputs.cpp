/*
 * Parsing gathers the -a and -c paths into one list and accepts it only when a single kind was
 * used, so one flag describes them all. The size checks share a reference size that the caller
 * keeps between calls: index 0 has to come first to set it, and once the other inputs match it,
 * testing it for whole elements covers them too.
 */
#include "product_inputs.h"

#include <getopt.h>

#include <cstdio>

#include "regular_input.h"

namespace ravix_tools {

std::optional<int> parse_product_command_line(int argc, char** argv, size_t positional_count,
                                       const char* count_error, const char* usage,
                                       ProductCommandLine& command_line) {
  bool saw_ac = false;
  bool saw_cc = false;
  int opt;
  while ((opt = getopt(argc, argv, "a:c:hv")) != -1) {
    switch (opt) {
      case 'a':
        saw_ac = true;
        command_line.inputs.emplace_back(optarg);
        break;
      case 'c':
        saw_cc = true;
        command_line.inputs.emplace_back(optarg);
        break;
      case 'v':
        command_line.verbose = true;
        break;
      default:  // -h and every unknown option
        std::fputs(usage, stdout);
        // Returns before the checks below, so -h succeeds without any input.
        return 0;
    }
  }
  const char* failure = nullptr;
  // Only the first failing check is reported, so a wrong count hides a mix of kinds.
  if (static_cast<size_t>(argc - optind) != positional_count) {
    failure = count_error;
  } else if (saw_ac && saw_cc) {
    failure = "ERROR: cannot mix ac and cc files together\n";
  } else if (!saw_ac && !saw_cc) {
    failure = "ERROR: need at least 1 ac or cc file\n";
  }
  if (failure != nullptr) {
    std::fputs(failure, stderr);
    std::fputs(usage, stdout);
    return 1;
  }
  command_line.auto_correlation = saw_ac;
  // The pointers still refer to the strings of argv, which are not copied.
  command_line.positional.assign(argv + optind, argv + argc);
  return std::nullopt;
}

bool check_input_size(const std::string& path, size_t index, long long& reference_size) {
  long long size = 0;
  if (!regular_input_size(path, size)) return false;
  if (index == 0) {
    reference_size = size;
  } else if (size != reference_size) {
    std::fprintf(stderr, "ERROR: input file[%zu] size [%lld] did not equal size of file 0 [%lld]\n", index, size,
                 reference_size);
    return false;
  }
  return true;
}

int element_bytes(bool auto_correlation) { return auto_correlation ? 4 : 8; }

bool check_whole_elements(long long size, bool auto_correlation) {
  const int bytes = element_bytes(auto_correlation);
  // 12 bytes pass as three AC floats but fail as CC, where 12 % 8 leaves 4; a size of 0 passes.
  if (size % bytes == 0) return true;
  std::fprintf(stderr, "ERROR: input file size [%lld] is not a whole number of %d-byte %s elements\n", size, bytes,
               auto_correlation ? "auto-correlation" : "cross-correlation");
  return false;
}

}  // namespace ravix_tools
