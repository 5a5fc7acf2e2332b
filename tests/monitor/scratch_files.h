// Scratch directories and files for the tests of graftel.
#pragma once

#include <string>
#include <vector>

// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();

void write_floats(const std::string &path, const std::vector<float> &values);
