// Bounded, deterministic stand-in for libFuzzer where it is not available:
// mutates valid DADA and GUPPI headers (digits, bytes, cuts, repeated keys)
// and hands them to the fuzz entry point. Takes libFuzzer's bounds:
//   ravix_formats_fuzz -runs=N | -max_total_time=SECONDS [-seed=N]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "recording_files.h"

// The fuzz entry point, linked in from another source; extern "C" has to match its definition
// there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool parse_option(const char* arg, const char* name, uint64_t* value) {
  const size_t len = std::strlen(name);
  // Asking for a digit after '=' keeps out the signs and blanks strtoull would take. The tests run
  // left to right, so nothing past the terminating NUL is read.
  if (std::strncmp(arg, name, len) != 0 || arg[len] != '=' || arg[len + 1] < '0' || arg[len + 1] > '9') return false;
  char* end = nullptr;
  *value = std::strtoull(arg + len + 1, &end, 10);
  // For "-seed=12x" the value is already 12 when this returns false; main then stops with the
  // usage text.
  return *end == '\0';
}

std::string mutate(std::mt19937_64& rng, std::string s) {
  const char* digits[] = {"0", "1", "-1", "18446744073709551615", "18446744073709551616", "99999999999999999999999",
                          "nan", "1e308", "1e999", "4096", "''", "'", "END"};
  // Makes one to four edits. A cut at position 0 empties the string, and going on would take a
  // remainder by zero.
  for (int n = 1 + int(rng() % 4); n > 0 && !s.empty(); --n) {
    const size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0: s[at] = char(rng()); break;
      case 1: s.insert(at, digits[rng() % std::size(digits)]); break;
      case 2: s.resize(at); break;
      case 3: s[at] = char('0' + rng() % 10); break;
      default: s.insert(at, s.substr(rng() % s.size(), 80)); break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t runs = 0, seconds = 0, seed = 1;
  for (int i = 1; i < argc; ++i)
    if (!parse_option(argv[i], "-runs", &runs) && !parse_option(argv[i], "-max_total_time", &seconds) &&
        !parse_option(argv[i], "-seed", &seed)) {
      std::fprintf(stderr, "usage: %s -runs=N | -max_total_time=SECONDS [-seed=N]\n", argv[0]);
      return 2;
    }
  // With only a time given, runs stays 0 and the loop ends at the deadline; with both, whichever
  // comes first ends it.
  if (runs == 0 && seconds == 0) runs = 10000;
  using namespace ravix_test;
  const std::vector<std::string> seeds = {
      dada_header(dada_keys(4, 2)).substr(0, 600), dada_header(with(dada_keys(1, 2), "MJD_START", "56475.06")),
      guppi_header(guppi_keys(4, 4, 8, 2)), guppi_header(with(guppi_keys(64, 4, 1024, 0), "DIRECTIO", "1"), true),
      vdif_frame(VdifFrame{}, std::vector<uint8_t>(16, 1)).substr(0, 32)};
  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint64_t done = 0;
  for (; runs == 0 || done < runs; ++done) {
    // The clock is read once every 256 inputs, so a run can pass its deadline by up to 255 more.
    if (seconds != 0 && done % 256 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    std::string input(8, '\0');
    // About one input in four claims an arbitrary 64-bit file length; the others stay below 20000,
    // near the size of the headers.
    const uint64_t file_bytes = rng() % 4 == 0 ? rng() : rng() % 20000;
    // Most significant byte first, as the entry point reads it: 300 ends in the bytes 1 and 44.
    for (int k = 0; k < 8; ++k) input[size_t(k)] = char(file_bytes >> (56 - 8 * k));
    input += mutate(rng, seeds[rng() % seeds.size()]);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  // Reached only when no check failed, since a failed one aborts the process.
  std::printf("ravix_formats_fuzz: %llu headers checked\n", static_cast<unsigned long long>(done));
  return 0;
}
