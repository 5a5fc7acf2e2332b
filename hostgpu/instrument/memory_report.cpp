/*
 * Renders kernel profiles as Markdown text without keeping any state between calls. For each
 * kernel, instruction addresses are resolved to source lines and folded into one row per line,
 * memory space and access kind; each row's counts become table cells, and a summary sentence over
 * all its instructions closes the section. The text is built with a printf-style helper, so 64-bit
 * counts are cast to the type that %llu expects.
 */
#include "instrument/memory_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <tuple>

namespace ravix_host::instrument {
namespace {

// The attribute lets the compiler check arguments against the format string; it sits on a separate
// declaration because GCC rejects it on a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(static_cast<size_t>(n), '\0');
  // The first call only measured the length and used up args, so the list is started again for the
  // call that writes.
  va_start(args, fmt);
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// A zero denominator gives 0, so an empty count prints as 0 rather than inf or nan.
double ratio(uint64_t a, uint64_t b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

std::string percent(uint64_t part, uint64_t whole) { return format("%.1f %%", 100.0 * ratio(part, whole)); }

// The cells a line's memory space gives meaning to; "" elsewhere.
struct Cells {
  std::string sectors, efficiency, conflicts, constant;
};
Cells cells(const InstructionProfile& p) {
  Cells c;
  switch (p.space) {
    case MemorySpace::global:
      c.sectors = format("%llu / %llu", static_cast<unsigned long long>(p.sectors),
                         static_cast<unsigned long long>(p.minimum_sectors));
      // Minimum over actual: 8 sectors moved where 4 would do show as 8 / 4 and 50.0 %.
      c.efficiency = percent(p.minimum_sectors, p.sectors);
      break;
    case MemorySpace::shared:
      // Two warp accesses with degrees 4 and 1 make 5 passes, shown as 4 / 2.50.
      c.conflicts = format("%llu / %.2f", static_cast<unsigned long long>(p.worst_conflict_degree),
                           ratio(p.bank_passes, p.warp_accesses));
      c.efficiency = percent(p.minimum_bank_passes, p.bank_passes);
      break;
    default:
      c.constant = format("%llu / %.2f", static_cast<unsigned long long>(p.worst_constant_addresses),
                          ratio(p.constant_addresses, p.warp_accesses));
  }
  return c;
}

}  // namespace

std::vector<LineProfile> lines_of(const KernelProfile& kernel, const std::string& source_root) {
  std::vector<uintptr_t> pcs;
  for (const InstructionProfile& p : kernel.instructions) pcs.push_back(p.pc);
  // The results are used in the order of the pcs: where[i] belongs to instructions[i].
  std::vector<SourceLocation> where = locate(pcs);
  std::map<std::tuple<std::string, unsigned, MemorySpace, AccessKind>, LineProfile> by_line;
  for (size_t i = 0; i < pcs.size(); ++i) {
    SourceLocation loc = where[i];
    // rfind at position 0 is a prefix test. The cut is plain text, so the root needs its trailing
    // slash: /src/ turns /src/a/b.cpp into a/b.cpp.
    if (!source_root.empty() && loc.file.rfind(source_root, 0) == 0) loc.file.erase(0, source_root.size());
    const InstructionProfile& p = kernel.instructions[i];
    // A new row starts with this instruction's counts, so only repeats are added; the row keeps
    // the first instruction's pc.
    auto [it, inserted] = by_line.try_emplace({loc.file, loc.line, p.space, p.kind}, LineProfile{loc, p});
    if (!inserted) it->second.profile.add(p);
  }
  std::vector<LineProfile> out;
  for (auto& [key, line] : by_line) out.push_back(line);
  return out;
}

std::string kernel_summary(const KernelProfile& k) {
  InstructionProfile global, shared, constant;
  for (const InstructionProfile& p : k.instructions)
    (p.space == MemorySpace::global ? global : p.space == MemorySpace::shared ? shared : constant).add(p);
  // This factor and the sector efficiency differ: the minimum here counts a byte read once per
  // launch, so a kernel that reads the same full sectors twice can show 2.00x at 100 % efficiency.
  std::string s = format("**%s** (%s, %llu launch%s): global memory %llu bytes moved against a minimum of %llu (%.2fx)",
                         k.kernel.c_str(), k.module.c_str(), static_cast<unsigned long long>(k.launches),
                         k.launches == 1 ? "" : "es", static_cast<unsigned long long>(k.global_bytes_moved),
                         static_cast<unsigned long long>(k.global_bytes_minimum),
                         ratio(k.global_bytes_moved, k.global_bytes_minimum));
  if (global.warp_accesses)
    s += format(", sector efficiency %s", percent(global.minimum_sectors, global.sectors).c_str());
  if (shared.warp_accesses)
    s += format("; shared memory %llu warp accesses, conflict degree worst %llu, mean %.2f",
                static_cast<unsigned long long>(shared.warp_accesses),
                static_cast<unsigned long long>(shared.worst_conflict_degree),
                ratio(shared.bank_passes, shared.warp_accesses));
  if (constant.warp_accesses)
    s += format("; constant memory %llu warp accesses, distinct addresses worst %llu, mean %.2f",
                static_cast<unsigned long long>(constant.warp_accesses),
                static_cast<unsigned long long>(constant.worst_constant_addresses),
                ratio(constant.constant_addresses, constant.warp_accesses));
  return s + ".";
}

std::string markdown_report(const std::vector<KernelProfile>& kernels, const std::string& source_root) {
  std::string md;
  for (const KernelProfile& k : kernels) {
    md += "#### " + k.kernel + "\n\n";
    // Header, separator and row format each have eight columns and must change together; cells
    // without meaning for a space stay empty.
    md += "| source line | memory | access | warp accesses | sectors / minimum | efficiency | "
          "conflict degree worst / mean | constant addresses worst / mean |\n";
    md += "|---|---|---|---:|---:|---:|---:|---:|\n";
    for (const LineProfile& l : lines_of(k, source_root)) {
      Cells c = cells(l.profile);
      md += format("| %s:%u | %s | %s | %llu | %s | %s | %s | %s |\n", l.where.file.c_str(), l.where.line,
                   space_name(l.profile.space), l.profile.kind == AccessKind::load ? "load" : "store",
                   static_cast<unsigned long long>(l.profile.warp_accesses), c.sectors.c_str(),
                   c.efficiency.c_str(), c.conflicts.c_str(), c.constant.c_str());
    }
    md += "\n" + kernel_summary(k) + "\n\n";
  }
  return md;
}

}  // namespace ravix_host::instrument
