// Reading monitor files, shaping arrays, the transform length and the
// recognition of file kinds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "graftel.h"
#include "scratch_files.h"

namespace {

// Each test works in its own temporary directory. TearDown removes it with all it holds, so tests
// need not delete the files they write.
class GraftelReadStream : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The values count up from 0 and the file is cut at exactly the given number of bytes, so a size
  // that is not a multiple of 4 ends in a partial value: 10 bytes hold 0, 1 and half of 2.
  std::string file_of_bytes(size_t bytes) {
    const std::string path = dir_ + "/data.ts";
    // One element more than the whole values keeps the write inside the buffer: 402 bytes need 101
    // floats, not 100.
    std::vector<float> values(bytes / 4 + 1);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
    // The temporary stream closes at the end of this statement, so the data is on file before the
    // path is returned for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(values.data()),
                                               static_cast<std::streamsize>(bytes));
    return path;
  }

  std::string dir_;
};

struct ReadCase {
  size_t file_bytes;
  int max_values;
  uint64_t expected;
};

// GoogleTest finds this overload by the argument's type and prints it for a failing case instead
// of raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os) {
  *os << c.file_bytes << " bytes, max " << c.max_values;
}

class GraftelReadStreamCounts : public GraftelReadStream, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(GraftelReadStreamCounts, CountsWholeValuesUpToTheMaximum) {
  const ReadCase c = GetParam();
  // The array is longer than the largest maximum, 100, and filled with a value that no file holds,
  // so an untouched element can be told apart.
  std::vector<float> dest(200, -1.0f);
  // 99 is none of the expected counts, so a call that leaves nread unset fails.
  uint64_t nread = 99;
  read_stream(c.max_values, file_of_bytes(c.file_bytes).c_str(), dest.data(), &nread);
  EXPECT_EQ(nread, c.expected);
  for (uint64_t i = 0; i < nread; ++i) EXPECT_EQ(dest[i], static_cast<float>(i));
  // Nothing is written past the maximum.
  if (c.max_values >= 0) {
    // This is the first element past the limit. A negative maximum is skipped because the cast
    // would turn it into a huge index.
    EXPECT_EQ(dest[static_cast<size_t>(c.max_values)], -1.0f);
  }
}

// 402 bytes are 100 whole values and 2 spare bytes. A maximum of 0 or -3 reads nothing from a file
// of ten values.
INSTANTIATE_TEST_SUITE_P(Sizes, GraftelReadStreamCounts,
                         ::testing::Values(ReadCase{402, 100, 100}, ReadCase{10, 100, 2},
                                           ReadCase{0, 100, 0}, ReadCase{40, 0, 0},
                                           ReadCase{40, -3, 0}));

// The call runs in a child process, so its exit does not end the test run; 255 is the status that
// exit(-1) leaves.
TEST_F(GraftelReadStream, MissingFileEndsTheProgram) {
  const std::string path = dir_ + "/none.bp";
  float value;
  uint64_t nread;
  EXPECT_EXIT(read_stream(1, path.c_str(), &value, &nread), ::testing::ExitedWithCode(255), "");
}

std::string array_dim_output(int64_t nread, int first, int *dim1, int *dim2) {
  testing::internal::CaptureStdout();
  set_array_dim(nread, first, dim1, dim2);
  return testing::internal::GetCapturedStdout();
}

// 1000 / 64 gives 15 whole rows, or 960 values; the remaining 40 are the lost tail.
TEST(GraftelSetArrayDim, MismatchLinesForAnIncompleteLastRow) {
  int dim1, dim2;
  EXPECT_EQ(array_dim_output(1000, 64, &dim1, &dim2),
            " The 2-D array has dimension = [ 64 x 15 ] \n"
            " Mismatch between number of read and plotted values!\n"
            " 960 values in the 2-D array wrt 1000 read values \n"
            " Lost in plotting the final tail of the data \n");
  EXPECT_EQ(dim1, 64);
  EXPECT_EQ(dim2, 15);
}

TEST(GraftelSetArrayDim, WholeRowsGiveOnlyTheDimensions) {
  int dim1, dim2;
  EXPECT_EQ(array_dim_output(1024, 64, &dim1, &dim2), " The 2-D array has dimension = [ 64 x 16 ] \n");
}

// A row length of 0 must not be used as a divisor: the result is no rows, with all 10 values
// reported as unplotted.
TEST(GraftelSetArrayDim, NoRowsOfZeroLength) {
  int dim1, dim2;
  const std::string out = array_dim_output(10, 0, &dim1, &dim2);
  EXPECT_EQ(dim2, 0);
  EXPECT_NE(out.find(" 0 values in the 2-D array wrt 10 read values \n"), std::string::npos);
}

struct LengthCase {
  int64_t n;
  uint64_t length;
};

void PrintTo(const LengthCase &c, std::ostream *os) { *os << "n=" << c.n; }

class GraftelTransformLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(GraftelTransformLength, HalfTheSmallestPowerOfTwoNotBelowN) {
  EXPECT_EQ(transform_length(GetParam().n), GetParam().length);
}

// For 1000 the power is 1024 and the length 512; 1025 moves up to 2048 and gives 1024. For 1 the
// power is 1, whose integer half is 0.
INSTANTIATE_TEST_SUITE_P(Examples, GraftelTransformLength,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{1, 0}, LengthCase{2, 1},
                                           LengthCase{3, 2}, LengthCase{1000, 512},
                                           LengthCase{1024, 512}, LengthCase{1025, 1024},
                                           LengthCase{10000, 8192}, LengthCase{100000, 65536}));

struct KindCase {
  const char *name;
  bool bandpass;
  bool timeseries;
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

class GraftelFileKind : public ::testing::TestWithParam<KindCase> {};

// The functions report a match as nonzero, not necessarily 1, hence the comparison with 0 before
// the result meets a bool.
TEST_P(GraftelFileKind, RecognisedFromTheFileNameOnly) {
  const KindCase &c = GetParam();
  EXPECT_EQ(is_bandpass_name(c.name) != 0, c.bandpass);
  EXPECT_EQ(is_timeseries_name(c.name) != 0, c.timeseries);
}

INSTANTIATE_TEST_SUITE_P(
    Names, GraftelFileKind,
    ::testing::Values(KindCase{"2026-12-16-05:00:00.bp", true, false}, KindCase{"x.bps", true, false},
                      KindCase{"x.ts", false, true}, KindCase{"time1.dat", false, true},
                      KindCase{"rawstat0.dat", false, true}, KindCase{"rawstat1.dat", false, true},
                      KindCase{"levels.dat", false, false},
                      // Directories on the path say nothing about the file.
                      KindCase{"data/rawstat1.dat", false, true},
                      KindCase{"/srv/run.bp/mon.ts", false, true},
                      KindCase{"run.ts/mon.bp", true, false},
                      KindCase{"data.ts/levels.dat", false, false},
                      KindCase{"x.bp/time1.dat.old", false, false}));

}  // namespace
