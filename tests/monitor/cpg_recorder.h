// A recording stand-in for the PGPLOT C binding: every cpg* call that the
// plotting modules make is appended, with its arguments, to a log.
#pragma once

#include <string>
#include <vector>

namespace cpg_recorder {

// Clears the log; cpgbeg will return begin_result.
void reset(int begin_result = 1);

const std::vector<std::string> &calls();

// Upper corner of the view surface that cpgqvsz reports for a unit code.
void set_view_surface(int units, float x2, float y2);

// The values handed to the last cpggray and cpgline calls.
const std::vector<float> &last_gray_image();
const std::vector<float> &last_line_x();
const std::vector<float> &last_line_y();
// The y values of every cpgline call since the last reset, in order.
const std::vector<std::vector<float>> &every_line_y();

}  // namespace cpg_recorder
