// A text file that appears under its name only once it is written whole.
#ifndef RAVIX_PIPELINE_ATOMIC_TEXT_FILE_H
#define RAVIX_PIPELINE_ATOMIC_TEXT_FILE_H

#include <string>

namespace pipeline {

// Writes `text` to a hidden file beside `path` and renames it to `path`, so
// that a reader never finds a file cut short under the final name. On
// failure nothing is left under either name, and the reason is returned;
// on success the result is empty.
std::string write_text_atomically(const std::string &path, const std::string &text);

// The hidden name beside `path` under which a file is written until it is
// whole: "dir/.name.partial" for "dir/name".
std::string partial_path_beside(const std::string &path);

}  // namespace pipeline

#endif
