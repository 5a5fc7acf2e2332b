// Module registration: each GPU module records its kernels and constant
// tables by name when it is loaded and removes them at exit, as the CUDA
// runtime does for a module's code. Launches and symbol copies look here.
#include <algorithm>
#include <mutex>

#include "runtime_state.h"

namespace ravix_host {
namespace {

struct Entry {
  std::string module;
  std::string name;
  const void* address;
  size_t size;  // static shared bytes of a kernel, bytes of a table
};

struct Registry {
  std::mutex mutex;
  std::vector<Entry> kernels;
  std::vector<Entry> symbols;
};

// Constructed on first use, so that registrations in other shared objects'
// static initialisers find it, and destroyed after all of them.
Registry& registry() {
  static Registry r;
  return r;
}

void add(std::vector<Entry>& list, Entry entry) {
  std::lock_guard lock(registry().mutex);
  list.push_back(std::move(entry));
}

void remove(std::vector<Entry>& list, const void* address) {
  std::lock_guard lock(registry().mutex);
  std::erase_if(list, [address](const Entry& e) { return e.address == address; });
}

const Entry* find(const std::vector<Entry>& list, const void* address) {
  auto it = std::find_if(list.begin(), list.end(), [address](const Entry& e) { return e.address == address; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

KernelRegistration::KernelRegistration(const char* module, const char* name, const void* f,
                                       size_t static_shared_bytes)
    : fn(f) {
  add(registry().kernels, Entry{module, name, f, static_shared_bytes});
}
KernelRegistration::~KernelRegistration() { remove(registry().kernels, fn); }

SymbolRegistration::SymbolRegistration(const char* module, const char* name, const void* a, size_t size)
    : address(a) {
  add(registry().symbols, Entry{module, name, a, size});
}
SymbolRegistration::~SymbolRegistration() { remove(registry().symbols, address); }

std::vector<std::string> registered_kernels(const std::string& module) {
  std::lock_guard lock(registry().mutex);
  std::vector<std::string> names;
  for (const Entry& e : registry().kernels)
    if (e.module == module) names.push_back(e.name);
  return names;
}

std::vector<SymbolInfo> registered_symbols(const std::string& module) {
  std::lock_guard lock(registry().mutex);
  std::vector<SymbolInfo> out;
  for (const Entry& e : registry().symbols)
    if (e.module == module) out.push_back(SymbolInfo{e.name, e.size});
  return out;
}

bool find_kernel(const void* fn, KernelInfo* info) {
  std::lock_guard lock(registry().mutex);
  const Entry* e = find(registry().kernels, fn);
  if (e) *info = KernelInfo{e->module, e->name, e->size};
  return e != nullptr;
}

bool find_symbol(const void* address, size_t* size) {
  std::lock_guard lock(registry().mutex);
  const Entry* e = find(registry().symbols, address);
  if (e) *size = e->size;
  return e != nullptr;
}

bool find_symbol_containing(uintptr_t address, uintptr_t* begin, size_t* size) {
  std::lock_guard lock(registry().mutex);
  for (const Entry& e : registry().symbols) {
    auto start = reinterpret_cast<uintptr_t>(e.address);
    if (address >= start && address - start < e.size) {
      *begin = start;
      *size = e.size;
      return true;
    }
  }
  return false;
}

}  // namespace ravix_host
