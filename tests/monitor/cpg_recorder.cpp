/*
 * Provides cpg* functions with C linkage that draw nothing and append one line of text per call to
 * a single shared log. Line and image data are copied as well, because the log holds only their
 * sizes. A test calls reset first, sets the view surface if the code under test asks for it, runs
 * that code, and then reads the log and the copies. The state is one unguarded object, so calls
 * must come from one thread at a time.
 */
#include "cpg_recorder.h"

#include <cpgplot.h>

#include <cstdio>
#include <map>
#include <utility>

namespace {

struct State {
  std::vector<std::string> calls;
  int begin_result = 1;
  std::map<int, std::pair<float, float>> view_surface;
  std::vector<float> gray;
  std::vector<float> line_x;
  std::vector<float> line_y;
  std::vector<std::vector<float>> every_line_y;
};

State &state() {
  // Built on first use, so it is ready however early the first call arrives.
  static State s;
  return s;
}

void record(const char *format, auto... args) {
  // Text without arguments is stored as it is, so a percent sign in it is not read as a format.
  if constexpr (sizeof...(args) == 0) {
    state().calls.emplace_back(format);
  } else {
    char text[512];
    // Text beyond 511 characters is cut off. Floats are logged with %g, which keeps six
    // significant digits, so expected strings must be written in that rounded form.
    std::snprintf(text, sizeof text, format, args...);
    state().calls.emplace_back(text);
  }
}

}  // namespace

namespace cpg_recorder {

void reset(int begin_result) {
  // The whole state is replaced, including view surfaces and copied data. The start result has to
  // be set afterwards, or this assignment would put it back to 1.
  state() = State{};
  state().begin_result = begin_result;
}

// This and the accessors below return references to live data: later calls change what they show,
// so a test that compares two runs must copy first.
const std::vector<std::string> &calls() { return state().calls; }

void set_view_surface(int units, float x2, float y2) { state().view_surface[units] = {x2, y2}; }

const std::vector<float> &last_gray_image() { return state().gray; }
const std::vector<float> &last_line_x() { return state().line_x; }
const std::vector<float> &last_line_y() { return state().line_y; }
const std::vector<std::vector<float>> &every_line_y() { return state().every_line_y; }

}  // namespace cpg_recorder

extern "C" {

int cpgbeg(int unit, const char *file, int nxsub, int nysub) {
  record("cpgbeg(%d,%s,%d,%d)", unit, file, nxsub, nysub);
  return state().begin_result;
}

int giza_open_device_size(const char *device, const char *prefix, double width, double height, int units) {
  // A null prefix is logged as the word null, because passing a null pointer to %s is undefined.
  record("giza_open_device_size(%s,%s,%g,%g,%d)", device, prefix != nullptr ? prefix : "null", width, height,
         units);
  return state().begin_result;
}

void cpgend(void) { record("cpgend()"); }
void cpgeras(void) { record("cpgeras()"); }
void cpgscr(int ci, float cr, float cg, float cb) { record("cpgscr(%d,%g,%g,%g)", ci, cr, cg, cb); }
void cpgpage(void) { record("cpgpage()"); }

void cpgenv(float xmin, float xmax, float ymin, float ymax, int just, int axis) {
  record("cpgenv(%g,%g,%g,%g,%d,%d)", xmin, xmax, ymin, ymax, just, axis);
}

void cpgsvp(float xleft, float xright, float ybot, float ytop) {
  record("cpgsvp(%g,%g,%g,%g)", xleft, xright, ybot, ytop);
}

void cpgswin(float x1, float x2, float y1, float y2) {
  record("cpgswin(%g,%g,%g,%g)", x1, x2, y1, y2);
}

void cpgbox(const char *xopt, float xtick, int nxsub, const char *yopt, float ytick, int nysub) {
  record("cpgbox('%s',%g,%d,'%s',%g,%d)", xopt, xtick, nxsub, yopt, ytick, nysub);
}

void cpglab(const char *xlbl, const char *ylbl, const char *toplbl) {
  record("cpglab(%s,%s,%s)", xlbl, ylbl, toplbl);
}

void cpgsch(float size) { record("cpgsch(%g)", size); }
void cpgslw(int lw) { record("cpgslw(%d)", lw); }
void cpgsci(int ci) { record("cpgsci(%d)", ci); }

void cpgline(int n, const float *xpts, const float *ypts) {
  record("cpgline(%d)", n);
  // The points are copied at once, since the caller may reuse its arrays for the next line.
  state().line_x.assign(xpts, xpts + n);
  state().line_y.assign(ypts, ypts + n);
  state().every_line_y.push_back(state().line_y);
}

void cpgpt1(float x, float y, int symbol) { record("cpgpt1(%g,%g,%d)", x, y, symbol); }

void cpgpap(float width, float aspect) { record("cpgpap(%g,%g)", width, aspect); }

void cpgqvsz(int units, float *x1, float *x2, float *y1, float *y2) {
  record("cpgqvsz(%d)", units);
  // A unit code that was never set gets an entry of zeros here, so the reported surface has no
  // size.
  const auto corner = state().view_surface[units];
  *x1 = 0.0f;
  *y1 = 0.0f;
  *x2 = corner.first;
  *y2 = corner.second;
}

void cpggray(const float *a, int idim, int jdim, int i1, int i2, int j1, int j2, float fg,
             float bg, const float *tr) {
  record("cpggray(%d,%d,%d,%d,%d,%d,%g,%g,[%g,%g,%g,%g,%g,%g])", idim, jdim, i1, i2, j1, j2, fg,
         bg, tr[0], tr[1], tr[2], tr[3], tr[4], tr[5]);
  // The full idim x jdim array is kept, even when i1 to j2 select only a part of it.
  state().gray.assign(a, a + idim * jdim);
}

}  // extern "C"
