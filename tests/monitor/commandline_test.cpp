// The command-line parser called in-process: the fields it fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graftel.h"
#include "scratch_files.h"

namespace {

// Each test gets its own directory with three small files and fresh settings. Its call to parse
// leaves the parsed fields in settings_ and the printed text in out_.
class GraftelCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    for (const char *name : {"a.bp", "b.bp", "c.bp"}) write_floats(path(name), {1.0f, 2.0f});
    // All fields are cleared first. Labels and box then start switched on, because the options can
    // only be seen to work if they switch them off.
    settings_ = plot_settings{};
    settings_.labels = 1;
    settings_.box = 1;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  void parse(std::vector<std::string> args) {
    args.insert(args.begin(), "graftel");
    std::vector<char *> argv;
    // The pointers are collected only after the program name has been inserted, since an insertion
    // can move the strings. The strings belong to this function's own copy of the arguments, which
    // lasts for the whole call.
    for (auto &arg : args) argv.push_back(arg.data());
    testing::internal::CaptureStdout();
    get_commandline(static_cast<int>(argv.size()), argv.data(), &settings_);
    out_ = testing::internal::GetCapturedStdout();
  }

  std::string dir_;
  plot_settings settings_;
  std::string out_;
};

TEST_F(GraftelCommandLine, ThirdFileIsPassedOverAndDeviceDefaultsToPng) {
  parse({path("a.bp"), path("b.bp"), path("c.bp")});
  EXPECT_EQ(std::string(settings_.filename0), path("a.bp"));
  EXPECT_EQ(std::string(settings_.filename1), path("b.bp"));
  EXPECT_STREQ(settings_.device, "/png");
  EXPECT_EQ(out_, "");
}

TEST_F(GraftelCommandLine, AnySeparatorBetweenPixelDimensions) {
  parse({path("a.bp"), "-G", "240,200"});
  EXPECT_EQ(settings_.width, 240u);
  EXPECT_EQ(settings_.height, 200u);
  EXPECT_EQ(out_, "Pixel dimensions: 240 x 200 \n");
}

TEST_F(GraftelCommandLine, ZeroDimensionsKeepTheDefaultSize) {
  parse({path("a.bp"), "-G", "0x0"});
  EXPECT_EQ(settings_.width, 0u);
  EXPECT_EQ(settings_.height, 0u);
}

// Both -g and -zt appear twice, and the later value wins. The ranges use different separators, a
// hyphen and a colon. The empty second file name shows that option values such as /ps are not
// mistaken for files.
TEST_F(GraftelCommandLine, EveryOptionSetsItsFieldAndLaterOnesOverride) {
  parse({path("a.bp"), "-g", "/ps", "-zt", "1.5-5.5", "-zf", "10-100", "-nolabel", "-nobox",
         "-log", "-mmm", "-g", "/svg", "-zt", "0.5:2"});
  EXPECT_STREQ(settings_.device, "/svg");
  EXPECT_FLOAT_EQ(settings_.tmin, 0.5f);
  EXPECT_FLOAT_EQ(settings_.tmax, 2.0f);
  EXPECT_FLOAT_EQ(settings_.fmin, 10.0f);
  EXPECT_FLOAT_EQ(settings_.fmax, 100.0f);
  EXPECT_EQ(settings_.labels, 0);
  EXPECT_EQ(settings_.box, 0);
  EXPECT_EQ(settings_.dolog, 1);
  EXPECT_EQ(settings_.mmm, 1);
  EXPECT_EQ(out_, "Plot mode: thumbnail \nPlot mode: No box \ndolog set to 1 \n");
  EXPECT_EQ(std::string(settings_.filename1), "");
}

// The digit that counts and the second number come last, so a value cut short would give 0 for
// fmin and lose fmax.
TEST_F(GraftelCommandLine, ValuesLongerThanThirtyNineCharactersAreReadInFull) {
  parse({path("a.bp"), "-zf", "0000000000000000000000000000000000000001-2"});
  EXPECT_FLOAT_EQ(settings_.fmin, 1.0f);
  EXPECT_FLOAT_EQ(settings_.fmax, 2.0f);
}

TEST_F(GraftelCommandLine, DeviceTooLongForTheSettingsIsRefused) {
  // The name is one character longer than the size even before its terminating null. The empty
  // pattern below accepts any message, so only the exit code is checked.
  const std::string device = "/" + std::string(GRAFTEL_DEVICE_SIZE, 'x');
  EXPECT_EXIT(parse({path("a.bp"), "-g", device}), ::testing::ExitedWithCode(255), "");
}

}  // namespace
