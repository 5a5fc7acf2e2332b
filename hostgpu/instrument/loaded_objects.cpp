/*
 * Answers address questions from the dynamic linker's list of loaded objects: where the calling
 * thread's thread-local variables lie, what the loaded segments cover, and which file a code
 * address comes from. Each query walks the list anew, so it sees objects loaded since the last
 * one; only the symbols read from ELF files are kept. The range lists are returned sorted by
 * start, as find_range needs them.
 */
#include "instrument/loaded_objects.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace ravix_host::instrument {
namespace {

// The main program has an empty name in the dynamic linker's list; its file
// is named by its path, which other processes (a symbolizer) can open too.
std::string file_of(const dl_phdr_info* info) {
  if (info->dlpi_name && info->dlpi_name[0]) return info->dlpi_name;
  char path[4096];
  // readlink writes no terminating zero, so the returned length bounds the string.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "/proc/self/exe";
}

// Offsets and sizes of the thread-local variables that an ELF file defines,
// within its thread-local storage template: from its full symbol table, or
// from the dynamic one when the file was stripped.
std::vector<AddressRange> tls_symbols_of_file(const std::string& path) {
  std::vector<AddressRange> out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st{};
  // An empty file is not mapped, as mmap rejects a length of zero. The mapping stays valid after
  // the descriptor is closed.
  void* map = fstat(fd, &st) == 0 && st.st_size > 0
                  ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                  : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return out;
  const auto* base = static_cast<const unsigned char*>(map);
  const auto size = static_cast<size_t>(st.st_size);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  // The size is tested first, so that no header field is read past the end of a short file.
  bool ok = size >= sizeof(Elf64_Ehdr) && std::equal(base, base + SELFMAG, ELFMAG) &&
            base[EI_CLASS] == ELFCLASS64 && eh->e_shoff + uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) <= size;
  if (ok) {
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    const Elf64_Shdr* table = nullptr;
    // A full symbol table replaces a dynamic one found before it, and a dynamic one never replaces
    // a full one, whatever their order.
    for (unsigned i = 0; i < eh->e_shnum; ++i)
      if (sections[i].sh_type == SHT_SYMTAB || (!table && sections[i].sh_type == SHT_DYNSYM)) table = &sections[i];
    if (table && table->sh_offset + table->sh_size <= size) {
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + table->sh_offset);
      for (size_t i = 0; i < table->sh_size / sizeof(Elf64_Sym); ++i)
        if (ELF64_ST_TYPE(syms[i].st_info) == STT_TLS && syms[i].st_shndx != SHN_UNDEF && syms[i].st_size > 0)
          out.push_back(AddressRange{syms[i].st_value, syms[i].st_size});
    }
  }
  munmap(map, size);
  return out;
}

// Each file is read once.
const std::vector<AddressRange>& tls_symbols(const std::string& path) {
  // Held while the file is read, so two threads cannot read it twice. The returned reference
  // outlives the lock because map entries do not move and none is erased or changed. A file that
  // could not be read stays cached as empty.
  static std::mutex mutex;
  static std::map<std::string, std::vector<AddressRange>> files;
  std::lock_guard lock(mutex);
  auto it = files.find(path);
  if (it == files.end()) it = files.emplace(path, tls_symbols_of_file(path)).first;
  return it->second;
}

// The linker takes a plain function and a data pointer, so `f` travels as the data. Pass a
// temporary: for a named callable F would be a reference type, and F* would not compile.
template <class F>
void for_each_object(F&& f) {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        (*static_cast<F*>(data))(info);
        return 0;
      },
      &f);
}

void sort_by_address(std::vector<AddressRange>& v) {
  std::sort(v.begin(), v.end(), [](const AddressRange& a, const AddressRange& b) { return a.begin < b.begin; });
}

}  // namespace

std::vector<AddressRange> thread_local_variables() {
  std::vector<AddressRange> out;
  for_each_object([&](const dl_phdr_info* info) {
    // Null when the object has no thread-local storage or this thread's block is not allocated
    // yet.
    if (!info->dlpi_tls_data) return;
    auto block = reinterpret_cast<uintptr_t>(info->dlpi_tls_data);
    for (const AddressRange& v : tls_symbols(file_of(info))) out.push_back(AddressRange{block + v.begin, v.size});
  });
  sort_by_address(out);
  return out;
}

std::vector<AddressRange> loaded_images() {
  std::vector<AddressRange> out;
  for_each_object([&](const dl_phdr_info* info) {
    for (unsigned i = 0; i < info->dlpi_phnum; ++i)
      if (info->dlpi_phdr[i].p_type == PT_LOAD)
        out.push_back(AddressRange{info->dlpi_addr + info->dlpi_phdr[i].p_vaddr, info->dlpi_phdr[i].p_memsz});
  });
  sort_by_address(out);
  return out;
}

bool object_address(uintptr_t pc, std::string* file, uintptr_t* file_address) {
  bool found = false;
  for_each_object([&](const dl_phdr_info* info) {
    for (unsigned i = 0; i < info->dlpi_phnum && !found; ++i) {
      const ElfW(Phdr)& ph = info->dlpi_phdr[i];
      // A pc below the segment wraps to a huge difference and fails the same test: for 0x200 bytes
      // at 0x1000, 0x11ff gives 0x1ff and matches, 0xfff does not.
      if (ph.p_type == PT_LOAD && pc - (info->dlpi_addr + ph.p_vaddr) < ph.p_memsz) {
        *file = file_of(info);
        *file_address = pc - info->dlpi_addr;
        found = true;
      }
    }
  });
  return found;
}

// Ranges must be sorted and not overlap, as only the last one starting at or below `a` is tested.
// With 0x40 bytes at 0x100 and at 0x200, 0x220 finds the second and 0x180 gives null. The result
// points into `ranges`.
const AddressRange* find_range(const std::vector<AddressRange>& ranges, uintptr_t a) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), a,
                             [](uintptr_t x, const AddressRange& r) { return x < r.begin; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return it->contains(a) ? &*it : nullptr;
}

}  // namespace ravix_host::instrument
