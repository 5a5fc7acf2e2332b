// Writers of ravix_convert's outputs, chosen by the output's extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert_options.h"
#include "ravix_formats.h"

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Takes k TFS frames; false after writing the reason to error.
  virtual bool write(const int8_t* tfs, uint64_t k, char* error) = 0;
  // Writes what is left and closes the file; false on any failure.
  virtual bool finish(char* error) = 0;
  // What was written, for the closing message.
  virtual std::string summary() const = 0;
};

// Opens OUT for a recording described by info (nsamp: frames to come,
// mjd_start: time of the first of them). Null after writing the reason.
std::unique_ptr<FrameSink> open_sink(const ConvertOptions& options, const ravix_recording_info_t& info, char* error);
