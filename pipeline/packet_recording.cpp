/*
 * Stores captured packets in a file and plays them back one by one. The recorder writes a text
 * header and length-prefixed packets into a temporary file, which gets its final name in commit.
 * The reader checks the header in its constructor and then steps through the packets with next.
 * The recorder's fprintf and the reader's two sscanf formats must agree in field names and order.
 */
#include "packet_recording.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "atomic_text_file.h"

namespace pipeline {

namespace {

constexpr size_t kFileBuffer = 1 << 20;
// No datagram is longer: the length field of a file that claims more is
// taken as damage rather than allocated.
constexpr uint32_t kMaxPacket = 65535;

std::runtime_error failure(const std::string &what, const std::string &path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// temporary_ is built from path_, which is declared before it, because the parameter has already
// been moved from.
PacketRecorder::PacketRecorder(std::string path, const ObservationSize &size, const ObservationMetadata &meta)
    : path_(std::move(path)), temporary_(partial_path_beside(path_)) {
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) throw failure("cannot create", temporary_);
  std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
  std::fprintf(file_,
               "%s nant=%u nchan=%u ndat=%u nblock=%u seed=%" PRIu64
               " chan0_mhz=%.17g chan_bw_mhz=%.17g tsamp_s=%.17g mjd=%.17g raj=%.17g dej=%.17g source=%s\n",
               kRecordingMagic, size.nant, size.nchan, size.ndat, size.nblock, size.seed, meta.channel0_mhz,
               meta.channel_bw_mhz, meta.tsamp_s, meta.start_mjd, meta.src_raj, meta.src_dej, meta.source_name.c_str());
}

PacketRecorder::~PacketRecorder() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  std::remove(temporary_.c_str());
}

// Write errors are not tested per packet: the stream remembers them and commit looks. A length of
// 300 is stored as the bytes 44, 1, 0, 0. Must not be called after commit, which clears file_.
void PacketRecorder::append(const uint8_t *packet, size_t length) {
  const uint32_t n = static_cast<uint32_t>(length);
  const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                             static_cast<uint8_t>(n >> 24)};
  std::fwrite(prefix, 1, sizeof prefix, file_);
  std::fwrite(packet, 1, length, file_);
  ++packets_;
}

void PacketRecorder::commit() {
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  // Saved because fclose may replace errno. file_ is cleared right after closing, so that the
  // destructor does not close it a second time.
  const int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    if (!written) errno = saved;
    std::remove(temporary_.c_str());
    throw failure("cannot write", path_);
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // Built before std::remove, which could overwrite the errno of the rename.
    const std::runtime_error e = failure("cannot rename into", path_);
    std::remove(temporary_.c_str());
    throw e;
  }
}

bool is_packet_recording(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char start[16] = {};
  const size_t n = std::fread(start, 1, std::strlen(kRecordingMagic), f);
  std::fclose(f);
  return n == std::strlen(kRecordingMagic) && std::memcmp(start, kRecordingMagic, n) == 0;
}

RecordingReader::RecordingReader(const std::string &path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) throw failure("cannot open", path);
  std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
  char line[512] = {};
  unsigned long long seed = 0;
  char magic_word[32] = {};
  unsigned version = 0;
  int sizes_end = 0;
  // %n is not counted, so 7 means that every field up to the seed was read. The magic is read as a
  // word and a number and joined again for the comparison.
  if (std::fgets(line, sizeof line, file_) == nullptr ||
      std::sscanf(line, "%31s %u nant=%u nchan=%u ndat=%u nblock=%u seed=%llu%n", magic_word, &version, &size_.nant,
                  &size_.nchan, &size_.ndat, &size_.nblock, &seed, &sizes_end) != 7 ||
      std::string(magic_word) + " " + std::to_string(version) != kRecordingMagic) {
    std::fclose(file_);
    file_ = nullptr;
    throw std::runtime_error(path + " is not a packet recording (its first line is not '" +
                             std::string(kRecordingMagic) + " nant=... nchan=... ndat=... nblock=... seed=...')");
  }
  size_.seed = seed;
  ObservationMetadata m;
  int source_start = 0;
  // %n sets source_start only if the scan got past "source="; the count of 6 alone would not show
  // that. If a field is missing, metadata_ stays empty as a whole.
  if (std::sscanf(line + sizes_end, " chan0_mhz=%lf chan_bw_mhz=%lf tsamp_s=%lf mjd=%lf raj=%lf dej=%lf source=%n",
                  &m.channel0_mhz, &m.channel_bw_mhz, &m.tsamp_s, &m.start_mjd, &m.src_raj, &m.src_dej,
                  &source_start) == 6 &&
      source_start != 0) {
    m.source_name = line + sizes_end + source_start;
    if (!m.source_name.empty() && m.source_name.back() == '\n') m.source_name.pop_back();
    m.origin = "the header of the packet recording " + path;
    metadata_ = m;
  }
}

RecordingReader::~RecordingReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RecordingReader::next(std::vector<uint8_t> &packet) {
  uint8_t prefix[4];
  const size_t got = std::fread(prefix, 1, sizeof prefix, file_);
  // No bytes at the end of the file is the regular end; 1 to 3 bytes, or a read error, count as
  // damage.
  if (got == 0 && std::feof(file_)) return false;
  const uint32_t n = prefix[0] | uint32_t{prefix[1]} << 8 | uint32_t{prefix[2]} << 16 | uint32_t{prefix[3]} << 24;
  if (got != sizeof prefix || n > kMaxPacket)
    throw std::runtime_error(path_ + ": damaged packet recording (a packet's length is cut short or above 65535)");
  // A length of 0 is accepted and gives an empty packet.
  packet.resize(n);
  if (std::fread(packet.data(), 1, n, file_) != n)
    throw std::runtime_error(path_ + ": packet recording ends inside a packet");
  return true;
}

}  // namespace pipeline
