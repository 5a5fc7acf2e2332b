// Headers decoded per second by each decoder, against a plain 16-byte copy
// of the same headers as the limit.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ravix_udp.h"

namespace {

using Header = std::array<uint8_t, RAVIX_HEADER_BYTES>;

// A stream of v2 headers, one in eight in the single-channel form, small
// enough to stay in cache so that decoding, not memory, is measured.
const std::vector<Header>& headers() {
  // Built on the first call and shared by every benchmark afterwards. The fixed seed gives each
  // decoder the same 4096 headers.
  static const std::vector<Header> stream = [] {
    std::mt19937_64 rng(7);
    std::vector<Header> out(4096);
    for (size_t i = 0; i < out.size(); ++i) {
      ravix_header_t h{};
      h.word_b = static_cast<uint16_t>(rng());
      // Adding 1 keeps the counts from being zero: this one spans 1 to 256, nframe 1 to 16 and
      // nsamp 1 to 65536.
      h.count_c = 1 + rng() % 256;
      h.nbit = 8;
      h.nant = 2;
      // Indices 0, 8, 16 and so on get one channel; the others get 2 to 255, so the single-channel
      // form comes up at a fixed rate.
      h.nchan = (i % 8 == 0) ? 1 : 2 + rng() % 254;
      h.nframe = 1 + rng() % 16;
      h.nsamp = 1 + rng() % 65536;
      h.ant_id = rng() % 8;
      h.ant_id2 = rng() % 8;
      h.seq = i;
      ravix_encode_v2(out[i].data(), &h);
    }
    return out;
  }();
  return stream;
}

// The decoder is a template argument, so each instantiation names its function at compile time and
// needs no run-time function pointer. One iteration decodes the whole stream, hence the item count
// of iterations times 4096.
template <void (*Decode)(const uint8_t*, ravix_header_t*)>
void BM_Decode(benchmark::State& state) {
  const std::vector<Header>& in = headers();
  ravix_header_t h{};
  for (auto _ : state) {
    for (const Header& bytes : in) {
      Decode(bytes.data(), &h);
      // Every pass overwrites h, so without this the compiler could drop decodes whose result is
      // never read.
      benchmark::DoNotOptimize(h);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Same loop as BM_Decode, for functions that yield only the sequence number.
template <void (*Read)(const uint8_t*, uint64_t*)>
void BM_ReadSeq(benchmark::State& state) {
  const std::vector<Header>& in = headers();
  uint64_t seq = 0;
  for (auto _ : state) {
    for (const Header& bytes : in) {
      Read(bytes.data(), &seq);
      benchmark::DoNotOptimize(seq);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_DecodeHeader(benchmark::State& state) {
  const std::vector<Header>& in = headers();
  uint64_t seq = 0;
  uint32_t nibble = 0;
  for (auto _ : state) {
    for (const Header& bytes : in) {
      ravix_decode_header(bytes.data(), &seq, &nibble);
      // Both outputs are kept alive; otherwise the work for an unused one could be removed once
      // the call is inlined.
      benchmark::DoNotOptimize(seq);
      benchmark::DoNotOptimize(nibble);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Copy16(benchmark::State& state) {
  const std::vector<Header>& in = headers();
  Header out{};
  for (auto _ : state) {
    for (const Header& bytes : in) {
      std::memcpy(out.data(), bytes.data(), out.size());
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_EncodeV2(benchmark::State& state) {
  ravix_header_t h{};
  // Header 1 is used because its index is not a multiple of 8, so it has at least two channels and
  // the multi-channel form is what gets encoded.
  ravix_decode_v2(headers()[1].data(), &h);
  Header out{};
  for (auto _ : state) {
    for (uint64_t i = 0; i < headers().size(); ++i) {
      // A new sequence number for each header keeps the encodes from being identical, so they
      // cannot be folded into one.
      h.seq = i;
      ravix_encode_v2(out.data(), &h);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * headers().size()));
}

BENCHMARK(BM_Copy16);
BENCHMARK(BM_Decode<ravix_decode>)->Name("BM_decode");
// The v1 decoder also runs over the v2-encoded stream; its field values are not checked, only its
// speed is measured.
BENCHMARK(BM_Decode<ravix_decode_v1>)->Name("BM_decode_v1");
BENCHMARK(BM_Decode<ravix_decode_v2>)->Name("BM_decode_v2");
BENCHMARK(BM_ReadSeq<ravix_decode_seq>)->Name("BM_decode_seq");
BENCHMARK(BM_ReadSeq<ravix_decode_seq_fast>)->Name("BM_decode_seq_fast");
BENCHMARK(BM_DecodeHeader)->Name("BM_decode_header");
BENCHMARK(BM_EncodeV2)->Name("BM_encode_v2");

}  // namespace
