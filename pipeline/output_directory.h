// The output directory of a run: made or taken over, cleared of an earlier
// run's outputs, and locked for the whole run so that two runs never write
// into one directory at once.
#ifndef RAVIX_PIPELINE_OUTPUT_DIRECTORY_H
#define RAVIX_PIPELINE_OUTPUT_DIRECTORY_H

#include <cstdint>
#include <string>
#include <vector>

namespace pipeline {

// The file that marks a directory as written by this program and that a run
// holds an exclusive lock (flock) on while it writes there.
constexpr const char *kOutputMarker = ".ravix_pipeline.lock";

// The names, directly in the output directory, under which a run writes
// everything it writes; they are removed before a run writes anew.
const std::vector<std::string> &own_output_names();

// Where rank `rank` of a run over several processes writes until every
// rank has written all it writes: a hidden directory inside `dir` (made if
// missing), emptied. A run killed meanwhile leaves it there, never a file
// cut short under its final name; the next run removes it.
std::string staging_directory(const std::string &dir, uint32_t rank);

class OutputDirectory {
 public:
  // Makes `dir` if it is missing. A directory that is not empty and holds
  // no marker is refused unless `replace_foreign`. Then locks the marker
  // (refused while another run holds it) and removes the own output names.
  // Throws std::runtime_error with the reason when the directory cannot be
  // used; nothing in it is removed then.
  OutputDirectory(const std::string &dir, bool replace_foreign);
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory &) = delete;
  OutputDirectory &operator=(const OutputDirectory &) = delete;

 private:
  int lock_fd_ = -1;
};

}  // namespace pipeline

#endif
