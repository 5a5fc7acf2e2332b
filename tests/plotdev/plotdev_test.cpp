// The plot device layer with the real plotting library: one page under the
// name it reports on every page device, PGPLOT's colours, literal text, and
// the checks of sizes and of written files.
#include <cpgplot.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/limited_run.h"
#include "plotdev.h"
#include "util/png_reader.h"

namespace {

namespace fs = std::filesystem;

class PlotDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/plotdev_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens, draws axes and a thick line in colour index 10, and closes.
  plotdev::Device draw(const std::string &spec, unsigned width, unsigned height, bool &closed) {
    plotdev::Device device;
    std::string error;
    EXPECT_TRUE(plotdev::open_plot({spec, width, height}, device, error)) << error;
    cpgenv(0.0f, 1.0f, 0.0f, 1.0f, 0, 0);
    cpgsci(10);
    cpgslw(20);
    const float x[2] = {0.0f, 1.0f}, y[2] = {0.5f, 0.5f};
    cpgline(2, x, y);
    closed = plotdev::close_plot(device, error);
    EXPECT_TRUE(closed) << error;
    return device;
  }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

struct DeviceCase {
  std::string type;
  std::string name;     // as given before "/type"
  std::string written;  // the file the device writes
};

void PrintTo(const DeviceCase &c, std::ostream *os) { *os << c.name << "/" << c.type; }

class PlotDeviceOnePage : public PlotDevice, public ::testing::WithParamInterface<DeviceCase> {};

// Page devices used to write a blank first page (numbered files for SVG and
// EPS, two pages for PDF and PostScript) when the size was set.
TEST_P(PlotDeviceOnePage, UnderTheReportedName) {
  const DeviceCase &c = GetParam();
  bool closed = false;
  const plotdev::Device device = draw(path(c.name) + "/" + c.type, 240, 200, closed);
  ASSERT_TRUE(closed);
  EXPECT_EQ(device.file, path(c.written));
  EXPECT_EQ(directory_entries(dir_.string()), std::vector<std::string>{c.written});
  EXPECT_EQ(plotdev::file_problem(device.file, c.type), "");
  if (c.type.find("pdf") != std::string::npos) {
    EXPECT_EQ(count_pages(device.file, "pdf"), 1);
  }
  if (c.type.find("ps") != std::string::npos) {
    EXPECT_EQ(count_pages(device.file, "ps"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PlotDeviceOnePage,
    ::testing::Values(DeviceCase{"png", "plot.png", "plot.png"}, DeviceCase{"svg", "plot.svg", "plot.svg"},
                      DeviceCase{"eps", "plot.eps", "plot.eps"}, DeviceCase{"pdf", "plot.pdf", "plot.pdf"},
                      DeviceCase{"vpdf", "plot", "plot.pdf"}, DeviceCase{"ps", "plot.bp", "plot.bp.ps"},
                      DeviceCase{"vps", "PLOT.PS", "PLOT.PS"}, DeviceCase{"svg", "a_b.ts", "a_b.ts.svg"}),
    [](const auto &info) { return info.param.type + std::to_string(info.index); });

TEST_F(PlotDevice, PngHasTheRequestedSizeAndColourIndexTenIsGreenCyan) {
  bool closed = false;
  const plotdev::Device device = draw(path("c.png") + "/png", 240, 200, closed);
  PngImage image;
  ASSERT_TRUE(read_png(device.file, image));
  EXPECT_EQ(image.width, 240u);
  EXPECT_EQ(image.height, 200u);
  // PGPLOT's index 10 is (0, 1, 0.5); the library's own table has a pale peach there.
  const Rgb mid = image.at(120, 100);
  EXPECT_EQ(mid.r, 0);
  EXPECT_EQ(mid.g, 255);
  EXPECT_NEAR(mid.b, 128, 1);
  // PGPLOT's background is black.
  EXPECT_TRUE(is_dark(image.at(2, 2)));
}

TEST_F(PlotDevice, OpeningInstallsPgplotsDefaultColours) {
  const float table[16][3] = {{0, 0, 0},       {1, 1, 1},     {1, 0, 0},     {0, 1, 0},
                              {0, 0, 1},       {0, 1, 1},     {1, 0, 1},     {1, 1, 0},
                              {1, 0.5f, 0},    {0.5f, 1, 0},  {0, 1, 0.5f},  {0, 0.5f, 1},
                              {0.5f, 0, 1},    {1, 0, 0.5f},  {0.333f, 0.333f, 0.333f},
                              {0.667f, 0.667f, 0.667f}};
  for (const plotdev::Background background : {plotdev::Background::black, plotdev::Background::white}) {
    plotdev::Device device;
    std::string error;
    ASSERT_TRUE(plotdev::open_plot({"/null", 0, 0, background}, device, error)) << error;
    for (int ci = 0; ci < 16; ++ci) {
      float r, g, b;
      cpgqcr(ci, &r, &g, &b);
      // White on black swaps the background and the foreground.
      const int from = background == plotdev::Background::white && ci < 2 ? 1 - ci : ci;
      EXPECT_NEAR(r, table[from][0], 1e-3) << ci;
      EXPECT_NEAR(g, table[from][1], 1e-3) << ci;
      EXPECT_NEAR(b, table[from][2], 1e-3) << ci;
    }
    ASSERT_TRUE(plotdev::close_plot(device, error)) << error;
  }
}

// Extent of a text on a PNG page whose world units are pixels.
struct Extent {
  float width, bottom, top;
};

Extent text_extent(const std::string &text) {
  float x[4], y[4];
  cpgqtxt(100.0f, 300.0f, 0.0f, 0.0f, text.c_str(), x, y);
  return {x[2] - x[0], y[0], y[1]};
}

// The library reads _ ^ as sub- and superscripts, { } as grouping and \ as
// an escape; a file name in a title must show each character as it is.
TEST_F(PlotDevice, LiteralTextShowsMarkupCharactersAsThemselves) {
  plotdev::Device device;
  std::string error;
  ASSERT_TRUE(plotdev::open_plot({path("t.png") + "/png", 800, 600}, device, error)) << error;
  cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
  cpgswin(0.0f, 800.0f, 0.0f, 600.0f);
  text_extent("warm up");  // the first query comes before the font is loaded
  const Extent plain = text_extent("ab");
  for (const char c : std::string("_^{}\\")) {
    const std::string raw = std::string("a") + c + "b";
    const Extent raw_extent = text_extent(raw);
    const Extent literal = text_extent(plotdev::literal_text(raw));
    // The raw text is markup (so the check below means something) ...
    EXPECT_TRUE(raw_extent.width <= plain.width || raw_extent.bottom != plain.bottom || raw_extent.top != plain.top)
        << raw;
    // ... and the literal one stays on the line, one character wider.
    EXPECT_EQ(literal.bottom, plain.bottom) << raw;
    EXPECT_EQ(literal.top, plain.top) << raw;
    EXPECT_GT(literal.width, plain.width) << raw;
  }
  EXPECT_EQ(plotdev::literal_text("dir/mon_2^3{x}\\y.bp"), "dir/mon\\_2\\^3\\{x\\}\\\\y.bp");
  cpgbox("BC", 0.0f, 0, "BC", 0.0f, 0);  // a page with nothing drawn is not written
  ASSERT_TRUE(plotdev::close_plot(device, error)) << error;
}

struct SizeCase {
  unsigned width, height;
  std::string problem;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.width << "x" << c.height; }

class PlotDeviceSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PlotDeviceSizes, AreRefusedBeyondTheLargestSide) {
  EXPECT_EQ(plotdev::size_problem(GetParam().width, GetParam().height), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotDeviceSizes,
    ::testing::Values(SizeCase{0, 0, ""}, SizeCase{1, 1, ""}, SizeCase{8192, 8192, ""},
                      SizeCase{8193, 600, "plot size 8193x600 is too large: at most 8192x8192 pixels"},
                      SizeCase{800, 8193, "plot size 800x8193 is too large: at most 8192x8192 pixels"},
                      SizeCase{100000, 100000, "plot size 100000x100000 is too large: at most 8192x8192 pixels"},
                      SizeCase{4294967295u, 2, "plot size 4294967295x2 is too large: at most 8192x8192 pixels"}));

struct SpecCase {
  std::string spec, type, file, error;
};

void PrintTo(const SpecCase &c, std::ostream *os) { *os << c.spec; }

class PlotDeviceSpecs : public ::testing::TestWithParam<SpecCase> {};

TEST_P(PlotDeviceSpecs, NameTheFileTheLibraryWrites) {
  const SpecCase &c = GetParam();
  plotdev::Device device;
  std::string error;
  EXPECT_EQ(plotdev::parse_device(c.spec, device, error), c.error.empty());
  EXPECT_EQ(error, c.error);
  if (!c.error.empty()) return;
  EXPECT_EQ(device.type, c.type);
  EXPECT_EQ(device.file, c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotDeviceSpecs,
    ::testing::Values(SpecCase{"d.x/a.bp.png/png", "png", "d.x/a.bp.png", ""},
                      SpecCase{"a.bp/PNG", "png", "a.bp.png", ""}, SpecCase{"a.Pdf/vpdf", "vpdf", "a.Pdf", ""},
                      SpecCase{"/png", "png", "giza.png", ""}, SpecCase{"out.svg", "svg", "out.svg", ""},
                      SpecCase{"2/xs", "xs", "", ""}, SpecCase{"/null", "null", "", ""},
                      SpecCase{"a.gif/gif", "", "", "unknown plot device type in a.gif/gif"},
                      SpecCase{"plot", "", "", "unknown plot device type in plot"}));

struct FileCase {
  std::string type;
  std::string (*damage)(const std::string &whole);
  std::string problem;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.type << ": " << c.problem; }

std::string kept(const std::string &whole) { return whole; }
std::string half(const std::string &whole) { return whole.substr(0, whole.size() / 2); }
std::string last_byte_lost(const std::string &whole) { return whole.substr(0, whole.size() - 1); }
std::string nothing(const std::string &) { return ""; }
std::string other_format(const std::string &whole) { return "GIF89a" + whole.substr(6); }

class PlotDeviceFiles : public PlotDevice, public ::testing::WithParamInterface<FileCase> {};

// A plot cut short by a file-size limit or a full disk must not pass for
// written: the check looks at how the format ends, not only at the size.
TEST_P(PlotDeviceFiles, AreWholeOnlyWhenTheyEndAsTheirFormatEnds) {
  const FileCase &c = GetParam();
  bool closed = false;
  const plotdev::Device device = draw(path("f") + "/" + c.type, 120, 100, closed);
  ASSERT_TRUE(closed);
  const std::string damaged = c.damage(read_whole_file(device.file));
  std::ofstream(device.file, std::ios::binary | std::ios::trunc) << damaged;
  EXPECT_EQ(plotdev::file_problem(device.file, c.type), c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotDeviceFiles,
    ::testing::Values(FileCase{"png", kept, ""}, FileCase{"png", half, "is cut short: its PNG data do not end"},
                      FileCase{"png", last_byte_lost, "is cut short: its PNG data do not end"},
                      FileCase{"png", other_format, "is not a PNG file"}, FileCase{"png", nothing, "is empty"},
                      FileCase{"pdf", kept, ""}, FileCase{"pdf", half, "is cut short: its PDF data do not end"},
                      FileCase{"ps", kept, ""}, FileCase{"ps", half, "is cut short: its PostScript data do not end"},
                      FileCase{"eps", kept, ""}, FileCase{"eps", half, "is cut short: its PostScript data do not end"},
                      FileCase{"svg", kept, ""}, FileCase{"svg", half, "is cut short: its SVG data do not end"}));

TEST(PlotDeviceFile, MissingFileIsReported) { EXPECT_EQ(plotdev::file_problem("/nonexistent/p.png", "png"), "is missing"); }

TEST_F(PlotDevice, UnwritableNameIsRefusedBeforeTheDeviceOpens) {
  plotdev::Device device;
  std::string error;
  EXPECT_FALSE(plotdev::open_plot({path("missing/p.png") + "/png", 100, 100}, device, error));
  EXPECT_EQ(error, "cannot write " + path("missing/p.png") + ": No such file or directory");
}

// An earlier plot under the same name must not pass for the new one if
// this one fails.
TEST_F(PlotDevice, OpeningEmptiesAnOlderPlotOfTheSameName) {
  const std::string file = path("p.png");
  std::ofstream(file) << "an older plot";
  plotdev::Device device;
  std::string error;
  ASSERT_TRUE(plotdev::open_plot({file + "/png", 100, 100}, device, error)) << error;
  EXPECT_EQ(fs::file_size(file), 0u);
  cpgenv(0.0f, 1.0f, 0.0f, 1.0f, 0, 0);
  ASSERT_TRUE(plotdev::close_plot(device, error)) << error;
}

}  // namespace
