// Bounded, deterministic stand-in for libFuzzer where it is not available.
// Takes libFuzzer's spelling of the bounds so that one command line serves
// both builds:
//   ravix_udp_fuzz -runs=N | -max_total_time=SECONDS [-seed=N]
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ravix_udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct Bounds {
  uint64_t runs = 0;
  uint64_t seconds = 0;
  uint64_t seed = 1;
};

// Parses "-name=value" into value; false when arg is another option or the
// value is not a whole decimal number.
bool parse_option(const char* arg, const char* name, uint64_t* value) {
  const size_t len = std::strlen(name);
  if (std::strncmp(arg, name, len) != 0 || arg[len] != '=' || arg[len + 1] == '\0') return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(arg + len + 1, &end, 10);
  if (*end != '\0' || arg[len + 1] == '-') return false;
  *value = parsed;
  return true;
}

bool parse_bounds(int argc, char** argv, Bounds* bounds) {
  for (int i = 1; i < argc; ++i)
    if (!parse_option(argv[i], "-runs", &bounds->runs) && !parse_option(argv[i], "-max_total_time", &bounds->seconds) &&
        !parse_option(argv[i], "-seed", &bounds->seed))
      return false;
  return bounds->runs != 0 || bounds->seconds != 0;
}

// Random headers rarely start like real ones; give the known prefixes a fair
// share so that every form is exercised.
void shape_prefix(std::mt19937_64& rng, std::array<uint8_t, RAVIX_HEADER_BYTES>& h) {
  switch (rng() % 4) {
    case 0:
      h[0] = 0x12;  // single-channel marker
      break;
    case 1:
      h[0] = 0x01;  // v1 and v2 start
      h[1] = static_cast<uint8_t>(0x20 | (h[1] & 0x0F));
      break;
    case 2:
      h[6] = static_cast<uint8_t>((h[6] & 0x0F) | ((rng() & 1) ? 0xF0 : 0x00));  // channel field edge
      h[5] = static_cast<uint8_t>((h[5] & 0xF0) | (h[6] >> 4));
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bounds bounds;
  if (!parse_bounds(argc, argv, &bounds)) {
    std::fprintf(stderr, "usage: %s -runs=N | -max_total_time=SECONDS [-seed=N]\n", argv[0]);
    return 2;
  }
  std::mt19937_64 rng(bounds.seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.seconds);
  std::array<uint8_t, RAVIX_HEADER_BYTES> header;
  uint64_t done = 0;
  for (; bounds.runs == 0 || done < bounds.runs; ++done) {
    // The clock is read once per batch to keep it out of the loop's cost.
    if (bounds.seconds != 0 && done % 4096 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    const uint64_t a = rng();
    const uint64_t b = rng();
    std::memcpy(header.data(), &a, 8);
    std::memcpy(header.data() + 8, &b, 8);
    shape_prefix(rng, header);
    LLVMFuzzerTestOneInput(header.data(), header.size());
  }
  std::printf("ravix_udp_fuzz: %llu headers checked\n", static_cast<unsigned long long>(done));
  return 0;
}
