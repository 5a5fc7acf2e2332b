// Reading a raw voltage file whole.
#ifndef RAVIX_VOLTPLOT_VOLTAGE_FILE_H
#define RAVIX_VOLTPLOT_VOLTAGE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into bytes; on failure writes an
// "ERROR: " line to standard error and returns false.
bool read_voltage_file(const std::string &path, std::vector<int8_t> &bytes);

#endif
