// ravix_tefactestct: lists, for every beam, channel and time sample of a test
// data set, the value in the corner-turned beam files next to the value in
// the per-channel file, so that a corner turn can be checked line by line.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "file_io.h"

using namespace ravix_tools;

namespace {

const char kUsage[] =
    "ravix_tefactestct [options] ctfile1 ctfile2 chan_files\n"
    " -v              be verbose\n";

constexpr unsigned kBeams = 44;
constexpr unsigned kBeamsPerCtFile = 22;
constexpr unsigned kChannels = 20;
constexpr unsigned kSamples = 3072;
constexpr off_t kHeaderBytes = 4096;
constexpr unsigned kCtFiles = kBeams / kBeamsPerCtFile;
constexpr unsigned kFiles = kCtFiles + kChannels;
constexpr size_t kCtFloats = size_t{kBeamsPerCtFile} * kChannels * kSamples;
constexpr size_t kChannelFloats = size_t{kBeams} * kSamples;

// Collects the listing in a large buffer: one write per line to unbuffered
// standard error would cost millions of system calls.
class ListingWriter {
 public:
  explicit ListingWriter(int fd) : fd_(fd), buffer_(1 << 20) {}

  bool add_line(unsigned beam, unsigned chan, unsigned samp, float ct, float ch) {
    if (buffer_.size() - used_ < kMaxLine && !flush()) return false;
    used_ += static_cast<size_t>(std::snprintf(buffer_.data() + used_, kMaxLine,
                                               "ibeam=%u ichan=%u isamp=%u ct=%f ch=%f\n", beam, chan, samp,
                                               static_cast<double>(ct), static_cast<double>(ch)));
    return true;
  }

  bool flush() {
    const size_t n = used_;
    used_ = 0;
    return write_fully(fd_, buffer_.data(), n);
  }

 private:
  // The longest line, with both values at the float maximum of 39 integer
  // digits, has 126 bytes.
  static constexpr size_t kMaxLine = 160;
  int fd_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

void say(const char* message) { std::fputs(message, stderr); }

int run(char** paths) {
  UniqueFd files[kFiles];
  for (unsigned i = 0; i < kFiles; ++i) {
    files[i] = UniqueFd(::open(paths[i], O_RDONLY | O_CLOEXEC));
    if (!files[i].valid()) {
      std::fprintf(stderr, "ERROR: could not open %s for reading\n", paths[i]);
      return 1;
    }
  }

  say("allocating memory\n");
  std::vector<HeapArray<float>> data;
  for (unsigned i = 0; i < kFiles; ++i) {
    const size_t floats = i < kCtFiles ? kCtFloats : kChannelFloats;
    data.push_back(allocate_array<float>(floats));
    if (!data.back()) {
      std::fprintf(stderr, "ERROR: failed to allocate %zu bytes\n", floats * sizeof(float));
      return 1;
    }
  }

  say("seeking past ascii headers\n");
  for (unsigned i = 0; i < kFiles; ++i) {
    const off_t position = ::lseek(files[i].get(), kHeaderBytes, SEEK_SET);
    if (position != kHeaderBytes) {
      // A character device such as /dev/zero accepts the seek but stays at 0,
      // with no error number to report.
      const char* cause = position < 0 ? std::strerror(errno) : "not a seekable regular file";
      std::fprintf(stderr, "ERROR: could not seek past the header of %s: %s\n", paths[i], cause);
      return 1;
    }
  }

  say("reading data\n");
  for (unsigned i = 0; i < kFiles; ++i) {
    const size_t bytes = (i < kCtFiles ? kCtFloats : kChannelFloats) * sizeof(float);
    if (read_fully(files[i].get(), data[i].get(), bytes) != bytes) {
      // A file too short for its header and data would leave values unread.
      std::fprintf(stderr, "ERROR: failed to read %zu bytes after the %lld-byte header of %s\n", bytes,
                   static_cast<long long>(kHeaderBytes), paths[i]);
      return 1;
    }
  }

  say("comparing data\n");
  ListingWriter listing(STDERR_FILENO);
  for (unsigned beam = 0; beam < kBeams; ++beam) {
    const float* ct_beam = data[beam / kBeamsPerCtFile].get() + size_t{beam % kBeamsPerCtFile} * kChannels * kSamples;
    for (unsigned chan = 0; chan < kChannels; ++chan) {
      const float* ct = ct_beam + size_t{chan} * kSamples;
      const float* ch = data[kCtFiles + chan].get() + size_t{beam} * kSamples;
      for (unsigned samp = 0; samp < kSamples; ++samp) {
        if (!listing.add_line(beam, chan, samp, ct[samp], ch[samp])) return 1;
      }
    }
  }
  return listing.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int opt;
  while ((opt = getopt(argc, argv, "hv")) != -1) {
    if (opt != 'v') {  // -h and every unknown option
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc - optind != static_cast<int>(kFiles)) {
    std::fputs("ERROR: 22 command line arguments are required\n\n", stderr);
    std::fputs(kUsage, stdout);
    return 1;
  }
  return run(argv + optind);
}
