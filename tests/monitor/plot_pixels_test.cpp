// Plots written by the graftel program through the real plotting library,
// checked on the pixels of the PNG files as a person would look at them.
// The recorded call sequences cannot show what the library makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "support/limited_run.h"
#include "util/png_reader.h"

namespace {

namespace fs = std::filesystem;

const std::string kGraftel = std::string(RAVIX_BUILD_DIR) + "/monitor/graftel";
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr unsigned kStrips = 10;

std::vector<float> wave(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    const auto t = static_cast<float>(i);
    v[i] = 2.0f + std::sin(0.05f * t) + 0.3f * std::sin(0.9f * t);
  }
  return v;
}

uint32_t packed(Rgb c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// Whatever differs from the background, the commonest colour of the page.
struct Ink {
  uint32_t background;
  explicit Ink(const PngImage &image) {
    std::map<uint32_t, unsigned> histogram;
    for (unsigned y = 0; y < image.height; ++y)
      for (unsigned x = 0; x < image.width; ++x) ++histogram[packed(image.at(x, y))];
    background = std::max_element(histogram.begin(), histogram.end(), [](auto &a, auto &b) {
                   return a.second < b.second;
                 })->first;
  }
  bool operator()(Rgb c) const { return packed(c) != background; }
};

// Pixels of ink in each of kStrips vertical strips of equal width. With
// -nobox and -nolabel the window fills the page and the curves are the only
// ink, so a curve drawn from end to end inks every strip.
std::vector<unsigned> ink_per_strip(const PngImage &image) {
  const Ink ink(image);
  std::vector<unsigned> count(kStrips);
  for (unsigned s = 0; s < kStrips; ++s) {
    count[s] = count_pixels(image, s * image.width / kStrips, 0, (s + 1) * image.width / kStrips,
                            image.height, ink);
  }
  return count;
}

class GraftelPixels : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { fs::remove_all(dir_); }

  LimitedRun run(const std::vector<std::string> &args) { return run_limited(kGraftel, args, dir_); }
  PngImage png(const std::string &name) const {
    PngImage image;
    EXPECT_TRUE(read_png(dir_ + "/" + name, image)) << name;
    return image;
  }

  std::string dir_;
};

void expect_ink_in_every_strip(const PngImage &image) {
  const std::vector<unsigned> ink = ink_per_strip(image);
  for (unsigned s = 0; s < kStrips; ++s) EXPECT_GT(ink[s], 0u) << "strip " << s << " of " << kStrips;
}

TEST_F(GraftelPixels, LongMinMeanMaxSeriesIsDrawnAcrossTheWholeWidth) {
  // 600 blocks of 512 samples: three curves of 600 points.
  write_floats(dir_ + "/long.ts", wave(512 * 600));
  const LimitedRun r = run({"long.ts", "-mmm", "-nobox", "-nolabel"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_ink_in_every_strip(png("long.ts.png"));
}

// One value that cannot be drawn in an otherwise ordinary series.
struct BadValueCase {
  std::string file;
  size_t length;
  size_t at;
  float value;
  std::vector<std::string> options;
  std::string plot;
};

void PrintTo(const BadValueCase &c, std::ostream *os) { *os << c.value << " in " << c.plot; }

class GraftelBadValue : public GraftelPixels, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(GraftelBadValue, TheRestOfThePlotIsDrawn) {
  const BadValueCase &c = GetParam();
  std::vector<float> series = wave(c.length);
  series[c.at] = c.value;
  write_floats(dir_ + "/" + c.file, series);
  std::vector<std::string> args{c.file, "-nobox", "-nolabel"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const LimitedRun r = run(args);
  ASSERT_EQ(r.status, 0) << r.out;
  expect_ink_in_every_strip(png(c.plot));
}

INSTANTIATE_TEST_SUITE_P(
    Values, GraftelBadValue,
    ::testing::Values(BadValueCase{"a.bp", 256, 100, kInf, {}, "a.bp.png"},
                      BadValueCase{"a.bp", 256, 0, -kInf, {}, "a.bp.png"},
                      BadValueCase{"mon.ts", 4096, 1000, kInf, {}, "mon.ts.png"},
                      BadValueCase{"mon.ts", 4096, 1000, kNan, {}, "mon.fft.png"},
                      BadValueCase{"mon.ts", 4096, 1000, kInf, {}, "mon.fft.png"},
                      BadValueCase{"mon.ts", 512 * 40, 3000, kInf, {"-mmm"}, "mon.ts.png"},
                      BadValueCase{"mon.ts", 4096, 7, -1.0f, {"-log"}, "mon.fft.png"}));

// Leftmost column with ink in the band of the title above the frame.
unsigned title_start(const PngImage &image) {
  const Ink ink(image);
  const unsigned band = image.height / 12;
  for (unsigned x = 0; x < image.width; ++x) {
    if (count_pixels(image, x, 0, x + 1, band, ink) > 0) return x;
  }
  return image.width;
}

TEST_F(GraftelPixels, TitleSaysHowManyValuesWereLeftOut) {
  std::vector<float> series = wave(256);
  write_floats(dir_ + "/clean.bp", series);
  series[10] = kNan;
  series[20] = kInf;
  write_floats(dir_ + "/holes.bp", series);
  ASSERT_EQ(run({"clean.bp"}).status, 0);
  ASSERT_EQ(run({"holes.bp"}).status, 0);
  // The centred title grows by ": 2 non-finite values left out".
  const unsigned clean = title_start(png("clean.bp.png"));
  const unsigned holes = title_start(png("holes.bp.png"));
  ASSERT_LT(clean, 400u);
  EXPECT_LT(holes + 80, clean);
}

}  // namespace
