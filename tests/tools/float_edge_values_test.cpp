// ravix_corr_sum and ravix_corr_fscr compared bit for bit with plain sums
// written here, on values where the order and the start of a sum show: signed
// zeros, infinities, NaNs with payloads (quiet and signalling), denormals,
// and large values that swallow small ones.
//
// Which payload an add of two NaNs keeps depends on the order in which the
// compiler hands the operands to the processor, which C++ leaves open, so a
// NaN sum only has to be a quiet NaN (a signalling NaN passed through
// without an add would not be).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace tools_test {
namespace {

struct ScrunchCase;

class ToolsFloatEdgeValuesTest : public ScratchDirTest {
 protected:
  void expect_plain_scrunch(const ScrunchCase& c, const std::vector<float>& in);
};

float bits(uint32_t b) { return std::bit_cast<float>(b); }

// A pool of awkward values; files draw from it in different orders.
const std::vector<float> kAwkward = {
    -0.0f, 0.0f, bits(0x7f800001u) /* signalling NaN */, bits(0x7fc01234u) /* quiet NaN, payload */,
    bits(0xffc00007u) /* negative NaN */, bits(0x7f800000u) /* +inf */, bits(0xff800000u) /* -inf */,
    bits(0x00000001u) /* smallest denormal */, bits(0x807fffffu) /* largest negative denormal */,
    bits(0x7f7fffffu) /* largest float */, 1e8f, 1.0f, -1e8f, -0.0f, 3.25f, -0.0f};

// Every fifth float is its own index, so that a part read from the wrong
// place of a file shows.
std::vector<float> awkward_floats(size_t count, size_t start, size_t step) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) {
    v[i] = i % 5 == 4 ? static_cast<float>(i) : kAwkward[(start + i * step) % kAwkward.size()];
  }
  return v;
}

// Indices where `got` differs: other bits, or a NaN that is not a quiet NaN.
std::vector<size_t> mismatches(const std::vector<float>& got, const std::vector<float>& expected) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i) {
    if (i >= got.size() || i >= expected.size()) {
      at.push_back(i);
      continue;
    }
    const uint32_t g = std::bit_cast<uint32_t>(got[i]);
    const bool same = expected[i] != expected[i] ? (g & 0x7fc00000u) == 0x7fc00000u
                                                 : g == std::bit_cast<uint32_t>(expected[i]);
    if (!same) at.push_back(i);
  }
  return at;
}

TEST_F(ToolsFloatEdgeValuesTest, SumIsTheSumFromZeroInInputOrder) {
  // 1 to 4 inputs: one input alone still goes through 0 + x, which turns -0
  // into +0 and quietens a signalling NaN. 1000 floats are more than any
  // vector width with a ragged end; 5 MiB and a bit are summed in pieces
  // by two threads.
  for (const size_t count : {size_t{1000}, (size_t{5} << 20) / 4 + 3}) {
    for (size_t inputs = 1; inputs <= 4; ++inputs) {
      std::vector<std::string> args;
      std::vector<float> expected(count, 0.0f);
      for (size_t j = 0; j < inputs; ++j) {
        const std::vector<float> values = awkward_floats(count, j * 5, j + 1);
        const std::string name = path("in" + std::to_string(j));
        write_floats(name, values);
        args.insert(args.end(), {"-a", name});
        for (size_t i = 0; i < count; ++i) expected[i] += values[i];
      }
      args.push_back(path("out"));

      const LimitedRun r = run_tool("ravix_corr_sum", args);

      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(mismatches(read_floats(path("out")), expected), std::vector<size_t>{})
          << inputs << " inputs of " << count << " floats";
    }
  }
}

// Scrunching as defined: zero the middle channel of every row, then each
// output channel is 0 + its channels in ascending order.
std::vector<float> plain_scrunch(std::vector<float> in, size_t rows, size_t nchan_in, size_t nchan_out,
                                 size_t floats_per_element) {
  std::vector<float> out;
  const size_t group = nchan_in / nchan_out;
  for (size_t r = 0; r < rows; ++r) {
    float* row = &in[r * nchan_in * floats_per_element];
    for (size_t part = 0; part < floats_per_element; ++part) row[nchan_in / 2 * floats_per_element + part] = 0.0f;
    for (size_t k = 0; k < nchan_out; ++k)
      for (size_t part = 0; part < floats_per_element; ++part) {
        float sum = 0.0f;
        for (size_t c = k * group; c < (k + 1) * group; ++c) sum += row[c * floats_per_element + part];
        out.push_back(sum);
      }
  }
  return out;
}

struct ScrunchCase {
  bool auto_correlation;
  size_t nant, nchan_in, nchan_out;
  size_t rows() const { return auto_correlation ? nant : nant * (nant - 1) / 2; }
  size_t floats_per_element() const { return auto_correlation ? 1 : 2; }
  size_t floats() const { return rows() * nchan_in * floats_per_element(); }
};

// Runs the tool on `in`, laid out as `c`, and compares with the plain scrunch.
void ToolsFloatEdgeValuesTest::expect_plain_scrunch(const ScrunchCase& c, const std::vector<float>& in) {
  write_floats(path("in"), in);
  std::vector<std::string> args;
  if (c.auto_correlation) args.push_back("-a");
  args.insert(args.end(), {"-F", std::to_string(c.nchan_out), std::to_string(c.nant), path("in"), path("out")});

  const LimitedRun r = run_tool("ravix_corr_fscr", args);

  const std::string where = std::string(c.auto_correlation ? "AC" : "CC") + " nant " + std::to_string(c.nant) + " " +
                            std::to_string(c.nchan_in) + " -> " + std::to_string(c.nchan_out);
  ASSERT_EQ(r.status, 0) << where << ": " << r.err;
  EXPECT_EQ(mismatches(read_floats(path("out")), plain_scrunch(in, c.rows(), c.nchan_in, c.nchan_out,
                                                                c.floats_per_element())),
            std::vector<size_t>{})
      << where;
}

// Files of a few MiB are read and summed in pieces: short groups many at a
// time, with pieces that end inside rows and middle channels anywhere in a
// piece; long groups a part of each at a time, with sums carried from part to
// part, side by side across rows and alone.
const ScrunchCase kPieceCases[] = {{true, 5, 131072, 4096}, {false, 3, 65536, 8192}, {true, 64, 20000, 1},
                                   {true, 9, 70000, 1},     {false, 4, 40000, 2},    {false, 3, 40000, 2},
                                   {true, 1, 1310720, 10}};

TEST_F(ToolsFloatEdgeValuesTest, ScrunchIsThePlainSumOfEveryGroup) {
  // Output rows of 1 to 90 floats: below, at and beyond the sums the tool
  // runs side by side, with ragged ends; groups of 1 to 64 channels, some a
  // few channels past a whole number of vector steps (7 AC, 5 CC), and the
  // cases read in pieces.
  std::vector<ScrunchCase> cases = {{true, 3, 60, 1},   {true, 2, 60, 15},  {true, 1, 90, 90},  {true, 4, 64, 8},
                                    {true, 2, 72, 24},  {false, 3, 60, 20}, {false, 2, 64, 1},  {false, 4, 45, 45},
                                    {false, 3, 96, 12}, {false, 2, 34, 17}, {true, 3, 70, 10},  {false, 2, 70, 14}};
  cases.insert(cases.end(), std::begin(kPieceCases), std::end(kPieceCases));
  for (const ScrunchCase& c : cases) expect_plain_scrunch(c, awkward_floats(c.floats(), c.nchan_out, 3));
}

// Random values of every magnitude, many of them signed zeros and denormals,
// with a NaN or infinity only every 50001 floats: long sums then mostly stay
// finite, so a sum that loses or repeats part of its group shows (the
// awkward values above turn nearly every long sum into a NaN).
std::vector<float> mostly_finite_floats(size_t count, uint32_t seed) {
  const float specials[] = {bits(0x7f800001u), bits(0x7fc01234u), bits(0x7f800000u), bits(0xff800000u)};
  std::mt19937 random(seed);
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t r = random();
    const uint32_t sign = r & 0x80000000u;
    if (i % 50001 == 50000) {
      v[i] = specials[r % 4];
    } else if (r % 8 == 0) {
      v[i] = bits(sign);  // +0 or -0
    } else if (r % 8 == 1) {
      v[i] = bits(sign | (random() & 0x007fffffu));  // denormal
    } else {
      // Exponents 2^-40 .. 2^40: sums round at every add.
      v[i] = bits(sign | ((87u + random() % 81u) << 23) | (random() & 0x007fffffu));
    }
  }
  return v;
}

TEST_F(ToolsFloatEdgeValuesTest, ScrunchInPiecesIsThePlainSumOfMostlyFiniteValues) {
  uint32_t seed = 1;
  for (const ScrunchCase& c : kPieceCases) expect_plain_scrunch(c, mostly_finite_floats(c.floats(), seed++));
}

TEST_F(ToolsFloatEdgeValuesTest, SumOfMostlyFiniteValuesIsThePlainSum) {
  // Three CC inputs of 3 MiB and one element: many pieces on each of two
  // threads, four floats at a time and a ragged end.
  const size_t count = (size_t{3} << 20) / 4 + 2;
  std::vector<std::string> args;
  std::vector<float> expected(count, 0.0f);
  for (uint32_t j = 0; j < 3; ++j) {
    const std::vector<float> values = mostly_finite_floats(count, 100 + j);
    const std::string name = path("in" + std::to_string(j));
    write_floats(name, values);
    args.insert(args.end(), {"-c", name});
    for (size_t i = 0; i < count; ++i) expected[i] += values[i];
  }
  args.push_back(path("out"));

  const LimitedRun r = run_tool("ravix_corr_sum", args);

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mismatches(read_floats(path("out")), expected), std::vector<size_t>{});
}

}  // namespace
}  // namespace tools_test
