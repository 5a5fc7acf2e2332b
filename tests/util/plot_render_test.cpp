// Plots rendered for real to PNG files at a set pixel size, checking the
// image size and where the expected colours appear.
#include "png_reader.h"
#include "ravix_util.h"
#include "util/util_test_context.h"

#include <cpgplot.h>
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned width = 240, height = 200;

class UtilRender : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/util_render_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Opens a PNG device at width x height with black on white, draws and
  // reads the result back.
  PngImage render(const std::function<void()> &draw, bool draw_starts_page = false) {
    const std::string file = (dir / "plot.png").string();
    EXPECT_EQ(cpgbeg(0, (file + "/png").c_str(), 1, 1), 1);
    set_resolution(width + 1, height + 1);
    set_white_on_black();
    if (!draw_starts_page) cpgpage();
    draw();
    cpgend();
    PngImage image;
    EXPECT_TRUE(read_png(file, image)) << file;
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    return image;
  }

  std::filesystem::path dir;
  ravix_util_t ctx = test_context(4, 1);
};

// Plain window -40 ... 40: dots at +30 lie an eighth of the height below the
// top edge, clear of the large power text at the bottom.
struct TimeSeriesCase {
  float real, imag;
  bool real_up;
};

std::ostream &operator<<(std::ostream &os, const TimeSeriesCase &c) { return os << (c.real_up ? "real_up" : "real_down"); }

class UtilRenderTimeSeries : public UtilRender, public ::testing::WithParamInterface<TimeSeriesCase> {};

TEST_P(UtilRenderTimeSeries, RealDotsRedImaginaryDotsGreen) {
  const TimeSeriesCase c = GetParam();
  ctx.plain = 1;
  std::vector<float> series{40.0f, -40.0f};
  for (int i = 1; i < 200; ++i) series.insert(series.end(), {c.real, c.imag});
  const PngImage image = render([&] { ravix_plot_time_series(series.data(), 0, 200, &ctx); }, true);
  const unsigned upper = height / 8;
  const auto upper_colour = c.real_up ? is_red : is_green, absent_colour = c.real_up ? is_green : is_red;
  EXPECT_GT(count_pixels(image, 0, upper - 1, width, upper + 2, upper_colour), 100u);
  EXPECT_EQ(count_pixels(image, 0, upper - 1, width, upper + 2, absent_colour), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilRenderTimeSeries,
                         ::testing::Values(TimeSeriesCase{30.0f, -30.0f, true},
                                           TimeSeriesCase{-30.0f, 30.0f, false}));

TEST_F(UtilRender, HistogramRedInUpperPanelGreenInLower) {
  ctx.plain = 1;
  std::vector<unsigned> hist(512, 0);
  for (unsigned i = 64; i < 192; ++i) hist[i] = hist[256 + i] = 100;
  const PngImage image = render([&] { ravix_plot_histogram(hist.data(), &ctx); });
  EXPECT_GT(count_pixels(image, 0, 0, width, height / 2, is_red), 30u);
  EXPECT_EQ(count_pixels(image, 0, height / 2 + 2, width, height, is_red), 0u);
  EXPECT_GT(count_pixels(image, 0, height / 2, width, height, is_green), 30u);
  EXPECT_EQ(count_pixels(image, 0, 0, width, height / 2 - 2, is_green), 0u);
  // Outside the occupied values there is only background.
  EXPECT_TRUE(is_white(image.at(width / 8, height / 4)));
}

TEST_F(UtilRender, BandpassLineIsBlackOnWhite) {
  std::vector<float> power{0.0f, 2.0f, 1.0f, 1.0f};
  const PngImage image = render([&] { ravix_plot_bandpass(power.data(), &ctx); });
  // Window 0 ... 4 by 0 ... 2 in the middle 80 %: channels 2 to 3 at power 1
  // are a level line across the middle.
  const unsigned x0 = width / 10 + 8 * width / 10 * 2 / 4, x1 = width / 10 + 8 * width / 10 * 3 / 4;
  EXPECT_GT(count_pixels(image, x0 + 4, height / 2 - 2, x1 - 4, height / 2 + 3, is_grey_ink), 30u);
  EXPECT_EQ(count_pixels(image, x0 + 4, height / 2 + 5, x1 - 4, height / 2 + 30, is_grey_ink), 0u);
  EXPECT_EQ(count_pixels(image, 0, 0, width, height, is_red), 0u);
}

TEST_F(UtilRender, VerticalBandpassLineIsRed) {
  std::vector<float> power{2.0f, 4.0f, 6.0f, 8.0f};
  const PngImage image = render([&] { ravix_plot_bandpass_vertical(power.data(), &ctx); });
  EXPECT_GT(count_pixels(image, width / 10, height / 10, 9 * width / 10, 9 * height / 10, is_red), 50u);
  EXPECT_EQ(ctx.ymax, 8.0f);
}

// Heat ramp: the lowest level is black, the highest white, the middle orange.
bool is_hot(Rgb c) { return c.r > 200 && c.b < 150; }

TEST_F(UtilRender, WaterfallTimeAlongXDarkThenWhite) {
  ctx.plain = 1;
  const unsigned nsamp = 8;
  std::vector<float> power(4 * nsamp);
  for (unsigned c = 0; c < 4; ++c)
    for (unsigned t = 0; t < nsamp; ++t) power[c * nsamp + t] = t < nsamp / 2 ? 0.0f : 10.0f;
  const PngImage image = render([&] { ravix_plot_waterfall(power.data(), nsamp, &ctx); });
  EXPECT_TRUE(is_dark(image.at(width / 4, height / 2)));
  EXPECT_TRUE(is_white(image.at(3 * width / 4, height / 2)));
}

TEST_F(UtilRender, VerticalWaterfallTimeAlongY) {
  ctx.plain = 1;
  const unsigned nsamp = 6;
  std::vector<float> power(nsamp * 4);
  for (unsigned t = 0; t < nsamp; ++t)
    for (unsigned c = 0; c < 4; ++c) power[t * 4 + c] = t < nsamp / 2 ? 0.0f : 10.0f;
  const PngImage image = render([&] { ravix_plot_waterfall_vertical(power.data(), nsamp, &ctx); });
  // Levels 0 ... 20: early rows (bottom) black, late rows (top) half way up the ramp.
  EXPECT_TRUE(is_dark(image.at(width / 2, 3 * height / 4)));
  EXPECT_TRUE(is_hot(image.at(width / 2, height / 4)));
}

TEST_F(UtilRender, DelaySnrMatrixRowsAlongY) {
  ctx.plain = 1;
  ctx.nant = 2;
  std::vector<float> ratios{0.0f, 10.0f, 10.0f, 0.0f};
  const PngImage image = render([&] { ravix_plot_delay_snrs(ratios.data(), &ctx); });
  const unsigned left = width / 4, right = 3 * width / 4, top = height / 4, bottom = 3 * height / 4;
  EXPECT_TRUE(is_dark(image.at(left, bottom)));
  EXPECT_TRUE(is_hot(image.at(right, bottom)));
  EXPECT_TRUE(is_hot(image.at(left, top)));
  EXPECT_TRUE(is_dark(image.at(right, top)));
}

}  // namespace
