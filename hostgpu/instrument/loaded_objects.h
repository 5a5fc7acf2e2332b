// What the dynamic linker has loaded into the process, as the instrumented
// build needs it to tell memory spaces apart and to name source lines.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_LOADED_OBJECTS_H
#define RAVIX_HOSTGPU_INSTRUMENT_LOADED_OBJECTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravix_host::instrument {

struct AddressRange {
  uintptr_t begin;
  size_t size;
  bool contains(uintptr_t a) const { return a - begin < size; }
};

// The calling thread's instances of the thread-local variables of every
// loaded object, from the objects' symbol tables, sorted by address. In the
// host build a static __shared__ array is a thread-local variable of the
// worker that runs the block.
std::vector<AddressRange> thread_local_variables();

// The loaded objects' images (code and static data), sorted by address.
std::vector<AddressRange> loaded_images();

// The file of the object whose image holds `pc`, and the address in that
// file (what a symbolizer reads); false when no object holds it.
bool object_address(uintptr_t pc, std::string* file, uintptr_t* file_address);

// The range of `ranges` (sorted, not overlapping) that holds `a`, or nullptr.
const AddressRange* find_range(const std::vector<AddressRange>& ranges, uintptr_t a);

}  // namespace ravix_host::instrument

#endif
