// Fuzz entry point: every decoder must read any 16 bytes consistently.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "header_stability.h"
#include "ravix_udp.h"

// Short input keeps its zero padding and long input is cut to the header size. A fault is printed,
// then aborts, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t header[RAVIX_HEADER_BYTES] = {};
  std::memcpy(header, data, size < sizeof header ? size : sizeof header);
  const std::string fault = ravix_test::header_stability_fault(header);
  if (!fault.empty()) {
    std::fprintf(stderr, "ravix_udp_fuzz: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
