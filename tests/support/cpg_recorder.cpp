/*
 * Appends each plotting call to one shared list, which tests then read back as text, by prefix or
 * as arrays. Every C-linkage function passes its scalars and strings to record(), and those with
 * array inputs then fill in the arrays of the entry it returns. The list, the open result and the
 * surface sizes are shared by the whole process, so a test calls reset_cpg_recorder() before it
 * plots. Otherwise it sees earlier calls, and surface sizes of zero if nothing has set them.
 */
#include "support/cpg_recorder.h"

#include <cpgplot.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

namespace {

float surface_width[4], surface_height[4];
int open_result = 1;

// Six significant digits hide float rounding: 0.1f widened to double still prints as 0.1. Larger
// values lose digits, ints included: 1234567 becomes 1.23457e+06.
std::string number(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

// One argument of a call as it appears in the recorded text.
struct Arg {
  // The constructors are implicit so that a braced list can mix numbers and strings; a float is
  // promoted to double. The string form needs a non-null pointer, and quotes inside the string are
  // not escaped.
  std::string text;
  Arg(double v) : text(number(v)) {}
  Arg(int v) : text(number(v)) {}
  Arg(const char *s) : text(std::string("\"") + s + "\"") {}
};

// The reference points into the list and holds only until the next recorded call or a reset, so
// callers fill in arrays within the same statement.
RecordedCpgCall &record(const char *name, std::initializer_list<Arg> args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  for (const Arg &a : args) {
    if (!first) text += ",";
    text += a.text;
    first = false;
  }
  recorded_cpg_calls().push_back({text + ")", {}});
  return recorded_cpg_calls().back();
}

// A count of zero or less gives an empty vector without reading the pointer.
std::vector<float> copy(const float *a, long n) { return n > 0 ? std::vector<float>(a, a + n) : std::vector<float>{}; }

}  // namespace

std::vector<RecordedCpgCall> &recorded_cpg_calls() {
  static std::vector<RecordedCpgCall> calls;
  return calls;
}

std::vector<std::string> recorded_cpg_texts() {
  std::vector<std::string> texts;
  for (const RecordedCpgCall &c : recorded_cpg_calls()) texts.push_back(c.text);
  return texts;
}

// The match is on the start of the text alone, so "cpgs" finds cpgsci as well as cpgswin. A miss
// marks the test failed but lets it go on with an empty call. A reference to a found call ends
// with the next recorded call.
const RecordedCpgCall &recorded_cpg_call(const std::string &prefix) {
  for (const RecordedCpgCall &c : recorded_cpg_calls())
    if (c.text.rfind(prefix, 0) == 0) return c;
  ADD_FAILURE() << "no recorded call starts with " << prefix;
  static const RecordedCpgCall none;
  return none;
}

// The added parenthesis keeps cpgpt from also matching cpgpt1. A matching call without array
// arguments still adds an empty entry, so positions follow the calls.
std::vector<std::vector<std::vector<float>>> recorded_cpg_arrays(const std::string &name) {
  std::vector<std::vector<std::vector<float>>> arrays;
  for (const RecordedCpgCall &c : recorded_cpg_calls())
    if (c.text.rfind(name + "(", 0) == 0) arrays.push_back(c.arrays);
  return arrays;
}

void set_cpg_open_result(int result) { open_result = result; }

void reset_cpg_recorder(const float (&width)[4], const float (&height)[4]) {
  recorded_cpg_calls().clear();
  open_result = 1;
  for (int u = 0; u < 4; ++u) {
    surface_width[u] = width[u];
    surface_height[u] = height[u];
  }
}

extern "C" {

// Opening and closing a device: the plots come with the device layer, and
// some linkers take its objects in whole.
int cpgbeg(int unit, const char *file, int nxsub, int nysub) {
  // The attempt is recorded even when the result set by the test reports a failure.
  record("cpgbeg", {unit, file, nxsub, nysub});
  return open_result;
}
int giza_open_device_size(const char *device, const char *prefix, double width, double height, int units) {
  // A null prefix is recorded as the quoted word "null", since a string argument cannot be built
  // from a null pointer.
  record("giza_open_device_size", {device, prefix != nullptr ? prefix : "null", width, height, units});
  return open_result;
}
void cpgend(void) { record("cpgend", {}); }
void cpgbbuf(void) { record("cpgbbuf", {}); }
void cpgebuf(void) { record("cpgebuf", {}); }
void cpgeras(void) { record("cpgeras", {}); }
void cpgpage(void) { record("cpgpage", {}); }
void cpgsci(int ci) { record("cpgsci", {ci}); }
void cpgslw(int lw) { record("cpgslw", {lw}); }
void cpgsls(int ls) { record("cpgsls", {ls}); }
void cpgscf(int font) { record("cpgscf", {font}); }
void cpgsch(float size) { record("cpgsch", {size}); }
void cpgmove(float x, float y) { record("cpgmove", {x, y}); }
void cpgdraw(float x, float y) { record("cpgdraw", {x, y}); }
void cpgswin(float x1, float x2, float y1, float y2) { record("cpgswin", {x1, x2, y1, y2}); }
void cpgsvp(float x1, float x2, float y1, float y2) { record("cpgsvp", {x1, x2, y1, y2}); }
void cpgpap(float width, float aspect) { record("cpgpap", {width, aspect}); }
void cpgscr(int ci, float r, float g, float b) { record("cpgscr", {ci, r, g, b}); }

void cpgbox(const char *xopt, float xtick, int nxsub, const char *yopt, float ytick, int nysub) {
  record("cpgbox", {xopt, xtick, nxsub, yopt, ytick, nysub});
}

void cpgenv(float xmin, float xmax, float ymin, float ymax, int just, int axis) {
  record("cpgenv", {xmin, xmax, ymin, ymax, just, axis});
}

void cpglab(const char *x, const char *y, const char *top) { record("cpglab", {x, y, top}); }

void cpgmtxt(const char *side, float disp, float coord, float fjust, const char *text) {
  record("cpgmtxt", {side, disp, coord, fjust, text});
}

void cpgptxt(float x, float y, float angle, float fjust, const char *text) {
  record("cpgptxt", {x, y, angle, fjust, text});
}

void cpgpt1(float x, float y, int symbol) { record("cpgpt1", {x, y, symbol}); }

void cpgpt(int n, const float *x, const float *y, int symbol) {
  record("cpgpt", {n, symbol}).arrays = {copy(x, n), copy(y, n)};
}

void cpgline(int n, const float *x, const float *y) {
  record("cpgline", {n}).arrays = {copy(x, n), copy(y, n)};
}

void cpgbin(int n, const float *x, const float *data, Logical center) {
  record("cpgbin", {n, center}).arrays = {copy(x, n), copy(data, n)};
}

void cpgctab(const float *l, const float *r, const float *g, const float *b, int nc, float contra,
             float bright) {
  record("cpgctab", {nc, contra, bright}).arrays = {copy(l, nc), copy(r, nc), copy(g, nc), copy(b, nc)};
}

void cpgimag(const float *a, int idim, int jdim, int i1, int i2, int j1, int j2, float a1, float a2,
             const float *tr) {
  // The whole idim by jdim array is kept, not just the i1..i2, j1..j2 part: 4 by 3 gives 12
  // values. The cast makes the product a long before multiplying.
  record("cpgimag", {idim, jdim, i1, i2, j1, j2, a1, a2}).arrays = {
      copy(a, static_cast<long>(idim) * jdim), copy(tr, 6)};
}

void cpggray(const float *a, int idim, int jdim, int i1, int i2, int j1, int j2, float fg, float bg,
             const float *tr) {
  record("cpggray", {idim, jdim, i1, i2, j1, j2, fg, bg}).arrays = {copy(a, static_cast<long>(idim) * jdim),
                                                                   copy(tr, 6)};
}

void cpgqvsz(int units, float *x1, float *x2, float *y1, float *y2) {
  // The unit code indexes the four-entry size tables directly, so it must be 0 to 3.
  record("cpgqvsz", {units});
  *x1 = 0.0f;
  *y1 = 0.0f;
  *x2 = surface_width[units];
  *y2 = surface_height[units];
}

}  // extern "C"
