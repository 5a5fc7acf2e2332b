// Test stand-in for the cpg* plotting calls that the voltage plots make: it
// records every call as a line of text (name and scalar arguments) plus the
// contents of its array arguments, and answers view-surface queries.
#ifndef RAVIX_TESTS_UTIL_CPG_CALL_RECORDER_H
#define RAVIX_TESTS_UTIL_CPG_CALL_RECORDER_H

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

// Forgets the calls and sets the view-surface size that cpgqvsz reports for
// each unit code (0 to 3).
void reset_cpg_recorder(const float (&width)[4] = {1, 8.5f, 215.9f, 800},
                        const float (&height)[4] = {1, 6.375f, 161.925f, 600});

#endif
