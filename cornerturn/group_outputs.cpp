#include "group_outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "file_layout.h"
#include "io_at.h"
#include "link_target.h"
#include "signal_cleanup.h"

namespace ravix_cornerturn {

GroupOutputs::GroupOutputs(const Partition& partition, int rank, int64_t samples)
    : partition_(partition), rank_(rank), samples_(samples) {
  const Range groups = partition_.groups_of_rank(rank_);
  for (int64_t g = groups.first; g < groups.end(); ++g)
    for (int64_t b = 0; b < partition_.beams_of_group(g).count; ++b) beam_place_.emplace_back(g - groups.first, b);
}

GroupOutputs::~GroupOutputs() { discard(); }

bool GroupOutputs::fail(const Output& o, const char* what) {
  std::fprintf(stderr, "ERROR: rank %d: could not %s the temporary file of %s: %s\n", rank_, what, o.final_path.c_str(),
               std::strerror(errno));
  return false;
}

namespace {

// An unnamed file in `directory` (the new file's usual mode), or -1 with errno
// EOPNOTSUPP (or EISDIR from kernels without unnamed files) where the file
// system has none.
int open_unnamed(const std::string& directory) {
  return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// The name a temporary takes beside its final path, once XXXXXX is replaced.
std::string temporary_template(const std::string& final_path) { return final_path + ".partial-XXXXXX"; }

bool unnamed_files_unsupported(int error) { return error == EOPNOTSUPP || error == EISDIR; }

// Gives the unnamed file `fd` the name `name`, a template ending in XXXXXX
// whose last six characters are replaced with random ones until the name is
// free, as mkostemp chooses its names.
bool link_unnamed(int fd, std::string& name) {
  const std::string source = "/proc/self/fd/" + std::to_string(fd);
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = letters[random() % (sizeof letters - 1)];
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool GroupOutputs::open(const std::string& prefix) {
  const Range groups = partition_.groups_of_rank(rank_);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (int64_t g = groups.first; g < groups.end(); ++g) {
    Output o;
    o.final_path = prefix + "." + std::to_string(g);
    o.beams = partition_.beams_of_group(g).count;
    o.fd = open_unnamed(ravix_tools::directory_of(o.final_path));
    if (o.fd < 0 && unnamed_files_unsupported(errno)) {
      // Named from the start: only a signal can remove it when the rank dies.
      std::string name = temporary_template(o.final_path);
      ravix_tools::with_cleanup_signals_blocked([&] {
        o.fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (o.fd >= 0) register_temporary(name);
      });
      if (o.fd >= 0) o.temporary = name;
    }
    if (o.fd < 0) {
      std::fprintf(stderr, "ERROR: rank %d: could not create a temporary file for %s: %s\n", rank_,
                   o.final_path.c_str(), std::strerror(errno));
      return false;
    }
    outputs_.push_back(o);
    // mkostemp makes the file private; the result gets a new file's usual mode.
    if (!o.temporary.empty() && ::fchmod(o.fd, 0666 & ~mask) != 0) return fail(o, "set the mode of");
  }
  return true;
}

void GroupOutputs::register_temporary(const std::string& name) {
  registered_.push_back(name);
  ravix_tools::remove_on_signal(registered_);
}

bool GroupOutputs::name_temporary(Output& o) {
  std::string name = temporary_template(o.final_path);
  bool linked = false;
  ravix_tools::with_cleanup_signals_blocked([&] {
    linked = link_unnamed(o.fd, name);
    if (linked) register_temporary(name);
  });
  if (!linked) return fail(o, "name");
  o.temporary = name;
  return true;
}

bool GroupOutputs::write_header(int64_t local_group, const std::string& header) {
  const Output& o = outputs_[local_group];
  return write_at(o.fd, header.data(), kHeaderBytes, 0) || fail(o, "write");
}

bool GroupOutputs::write_row(int64_t local_beam, int64_t channel, int64_t first, int64_t count, const float* row) {
  const auto [local_group, beam] = beam_place_[local_beam];
  const Output& o = outputs_[local_group];
  const int64_t offset = group_file_offset(partition_.channels, samples_, beam, channel, first);
  return write_at(o.fd, row, count * int64_t{sizeof(float)}, offset) || fail(o, "write");
}

bool GroupOutputs::finish() {
  for (Output& o : outputs_) {
    const int64_t expected = group_file_offset(partition_.channels, samples_, o.beams, 0, 0);
    struct stat st {};
    if (::fstat(o.fd, &st) != 0) return fail(o, "check");
    if (st.st_size != expected) {
      std::fprintf(stderr, "ERROR: rank %d: the temporary file of %s holds %lld bytes instead of %lld\n", rank_,
                   o.final_path.c_str(), static_cast<long long>(st.st_size), static_cast<long long>(expected));
      return false;
    }
    // rename() cannot put a file in place of a directory: find out now, while
    // every rank can still stop before any output appears.
    struct stat existing {};
    if (::lstat(o.final_path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
      std::fprintf(stderr, "ERROR: rank %d: %s is a directory, so it cannot become an output file\n", rank_,
                   o.final_path.c_str());
      return false;
    }
    if (o.temporary.empty() && !name_temporary(o)) return false;
    const int fd = o.fd;
    o.fd = -1;
    if (::close(fd) != 0) return fail(o, "close");
  }
  return true;
}

bool GroupOutputs::commit() {
  for (Output& o : outputs_) {
    if (::rename(o.temporary.c_str(), o.final_path.c_str()) != 0) {
      std::fprintf(stderr, "ERROR: rank %d: could not rename %s to %s: %s\n", rank_, o.temporary.c_str(),
                   o.final_path.c_str(), std::strerror(errno));
      return false;
    }
    o.temporary.clear();
  }
  ravix_tools::keep_on_signal();
  outputs_.clear();
  registered_.clear();
  return true;
}

void GroupOutputs::discard() {
  for (Output& o : outputs_) {
    if (o.fd >= 0) ::close(o.fd);
    if (!o.temporary.empty()) ::unlink(o.temporary.c_str());
  }
  outputs_.clear();
  registered_.clear();
  ravix_tools::keep_on_signal();
}

}  // namespace ravix_cornerturn
