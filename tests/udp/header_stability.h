// Properties every decoder must have on arbitrary 16 bytes, shared by the
// fuzz target and the unit tests.
#ifndef RAVIX_TESTS_UDP_HEADER_STABILITY_H
#define RAVIX_TESTS_UDP_HEADER_STABILITY_H

#include <cstdint>
#include <string>

namespace ravix_test {

// Returns an empty string when every decoder reads `bytes` consistently,
// otherwise a description of the first fault found.
std::string header_stability_fault(const uint8_t* bytes);

}  // namespace ravix_test

#endif
