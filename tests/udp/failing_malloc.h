// Makes one future malloc call fail, for the out-of-memory paths. Works in
// executables linked with -Wl,--wrap=malloc; it affects calls from the
// objects linked into that executable only, not from shared libraries.
#ifndef RAVIX_TESTS_UDP_FAILING_MALLOC_H
#define RAVIX_TESTS_UDP_FAILING_MALLOC_H

namespace ravix_test {

// The call after `allocations` successful ones returns null; later calls succeed.
void fail_malloc_after(int allocations);

}  // namespace ravix_test

#endif
