// Test stand-in for the cpg* plotting calls: it records every call as a line
// of text (name and scalar arguments, strings quoted) plus the contents of
// its array arguments, and answers device openings and view-surface queries.
// Linked in place of the plotting library by the tests of the plots'
// call sequences.
#ifndef RAVIX_TESTS_SUPPORT_CPG_RECORDER_H
#define RAVIX_TESTS_SUPPORT_CPG_RECORDER_H

#include <string>
#include <vector>

struct RecordedCpgCall {
  std::string text;                        // for example cpgswin(0,8,-1,1)
  std::vector<std::vector<float>> arrays;  // array arguments in order
};

std::vector<RecordedCpgCall> &recorded_cpg_calls();

// Texts of the recorded calls only, for comparing whole sequences.
std::vector<std::string> recorded_cpg_texts();

// The first recorded call whose text starts with prefix; fails the test when
// there is none.
const RecordedCpgCall &recorded_cpg_call(const std::string &prefix);

// The array arguments of every recorded call of that name, in order.
std::vector<std::vector<std::vector<float>>> recorded_cpg_arrays(const std::string &name);

// Forgets the calls, lets devices open, and sets the view-surface size that
// cpgqvsz reports for each unit code (0 to 3); the defaults are those of a
// new PNG page.
void reset_cpg_recorder(const float (&width)[4] = {1, 8.5f, 215.9f, 800},
                        const float (&height)[4] = {1, 6.375f, 161.925f, 600});

// What cpgbeg and giza_open_device_size return from now on (1: opened).
void set_cpg_open_result(int result);

#endif
