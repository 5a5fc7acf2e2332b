// ravix_sender: plays the synthetic sky of ravix_pipeline, or a packet
// recording, as a paced UDP packet stream, so that the pipeline's live
// capture can be tried without a telescope. The sky can also go out as one
// stream per channel group, each to its own port, as a telescope's
// channelisers send each node of a channel-split back end its own channels.
#include <getopt.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel_split.h"
#include "observation.h"
#include "packet_recording.h"
#include "ravix_udp.h"
#include "socket_capture.h"
#include "synthesis.h"
#include "udp_packets.h"

namespace {

using namespace pipeline;

struct SenderOptions {
  ObservationSize size;
  uint32_t groups = 1;  // channel groups, each its own stream
  std::string recording;
  sockaddr_in destination{};  // of group 0; group g goes to its port + g
  double rate = 20000.0;      // packets per second of all streams together; 0: unpaced
  std::set<uint64_t> gaps;    // positions left out of every stream
};

void usage(const char *program, std::FILE *to) {
  const ObservationSize d;
  std::fprintf(to,
               "Usage: %s [options] [ADDR:]PORT\n"
               "Sends a packet stream to a UDP address (ADDR default 127.0.0.1): the synthetic sky\n"
               "of ravix_pipeline for the same sizes and seed, or a packet recording of ravix_pipeline -R\n"
               "in its order of arrival.\n"
               "  -a NANT -c NCHAN -n NDAT -b NBLOCK -s SEED   the sky (defaults %u %u %u %u %llu)\n"
               "  -G GROUPS cut the sky's channels into this many consecutive groups (default 1) and\n"
               "            send group g as its own stream, the stream of an observation of its\n"
               "            channels, to PORT + g; the streams' packets go out in turn\n"
               "  -i FILE   play this packet recording instead of the sky (one stream)\n"
               "  -r RATE   packets per second of all streams together (default 20000; 0: as fast\n"
               "            as the socket takes them)\n"
               "  -g LIST   leave out these packets of every stream: comma-separated positions in\n"
               "            the stream, counted from 0 (to see losses reported)\n"
               "  -h        this help\n",
               program, d.nant, d.nchan, d.ndat, d.nblock, static_cast<unsigned long long>(d.seed));
}

bool parse_u64(const char *text, uint64_t &value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

template <typename T>
bool parse_count(const char *text, T &field) {
  uint64_t v = 0;
  if (!parse_u64(text, v) || v > static_cast<uint64_t>(static_cast<T>(-1))) return false;
  field = static_cast<T>(v);
  return true;
}

bool parse_gaps(const char *text, std::set<uint64_t> &gaps) {
  std::string list(text);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    uint64_t v = 0;
    if (!parse_u64(list.substr(start, comma - start).c_str(), v)) return false;
    gaps.insert(v);
    start = comma + 1;
  }
  return true;
}

// Checks the sizes and the groups and parses the destination into `o`;
// empty when the streams can be sent, otherwise the reason.
std::string check_streams(std::string text, SenderOptions &o) {
  if (!o.recording.empty() && o.groups != 1)
    return "-G cuts the synthetic sky into channel groups; a recording (-i) is one stream, sent whole";
  if (o.recording.empty()) {
    const std::string problem = check_size(o.size);
    if (!problem.empty()) return problem;
    if (o.groups < 1 || o.groups > o.size.nchan)
      return "the group count (-G) must be 1 to the channel count, " + std::to_string(o.size.nchan);
  }
  if (text.find(':') == std::string::npos) text = "127.0.0.1:" + text;
  try {
    o.destination = parse_endpoint(text);
  } catch (const std::invalid_argument &e) {
    return e.what();
  }
  const uint32_t last_port = ntohs(o.destination.sin_port) + o.groups - 1;
  if (last_port > 65535)
    return "the last of " + std::to_string(o.groups) + " groups would go to port " + std::to_string(last_port) +
           ", beyond 65535";
  return "";
}

bool parse(int argc, char **argv, SenderOptions &o, int &status) {
  opterr = 0;
  for (int c; (c = getopt(argc, argv, ":a:c:n:b:s:G:i:r:g:h")) != -1;) {
    bool ok = true;
    switch (c) {
      case 'a': ok = parse_count(optarg, o.size.nant); break;
      case 'c': ok = parse_count(optarg, o.size.nchan); break;
      case 'n': ok = parse_count(optarg, o.size.ndat); break;
      case 'b': ok = parse_count(optarg, o.size.nblock); break;
      case 's': ok = parse_count(optarg, o.size.seed); break;
      case 'G': ok = parse_count(optarg, o.groups); break;
      case 'i': o.recording = optarg; break;
      case 'r': {
        char *end = nullptr;
        o.rate = std::strtod(optarg, &end);
        ok = *optarg != '\0' && *end == '\0' && o.rate >= 0;
        break;
      }
      case 'g': ok = parse_gaps(optarg, o.gaps); break;
      case 'h': usage(argv[0], stdout); status = 0; return false;
      default:
        std::fprintf(stderr, "ERROR: %s -%c\n", c == ':' ? "missing value of option" : "unknown option", optopt);
        usage(argv[0], stderr);
        status = 1;
        return false;
    }
    if (!ok) {
      std::fprintf(stderr, "ERROR: invalid value '%s' for option -%c\n", optarg, c);
      status = 1;
      return false;
    }
  }
  if (optind + 1 != argc) {
    std::fprintf(stderr, "ERROR: give one destination [ADDR:]PORT\n");
    usage(argv[0], stderr);
    status = 1;
    return false;
  }
  const std::string problem = check_streams(argv[optind], o);
  if (!problem.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
    status = 1;
    return false;
  }
  return true;
}

// The next packet of a stream into `packet`; false at its end.
using NextPacket = std::function<bool(std::vector<uint8_t> &packet)>;

// One stream on its way to its own address, and what became of its packets.
class Stream {
 public:
  Stream(const sockaddr_in &to, NextPacket next) : where_(endpoint_text(to)), next_(std::move(next)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
      const std::string reason = std::strerror(errno);
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot send to " + where_ + ": " + reason);
    }
  }
  ~Stream() { close(fd_); }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  // Takes the stream's next packet that is not left out into `packet`;
  // false once the stream has ended.
  bool take(const std::set<uint64_t> &gaps, std::vector<uint8_t> &packet) {
    while (next_(packet))
      if (gaps.count(position_++)) ++left_out_;
      else return true;
    return false;
  }

  void send_packet(const std::vector<uint8_t> &packet) {
    // Nobody listening yet shows as a refused send on loopback; the
    // stream goes on, as a telescope's would.
    if (send(fd_, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size())) ++sent_;
    else if (errno == ECONNREFUSED) ++refused_;
    else throw std::runtime_error("send to " + where_ + " failed: " + std::strerror(errno));
  }

  void print_counts() const {
    std::fprintf(stderr, "sent %llu packets to %s (%llu left out on request, %llu refused)\n",
                 static_cast<unsigned long long>(sent_), where_.c_str(), static_cast<unsigned long long>(left_out_),
                 static_cast<unsigned long long>(refused_));
  }

 private:
  std::string where_;
  NextPacket next_;
  int fd_ = -1;
  uint64_t position_ = 0, sent_ = 0, left_out_ = 0, refused_ = 0;
};

// Sends the streams' packets in turn, one packet of each stream that has
// not ended per round, so that every receiver's stream moves on at once;
// the pace counts the packets of all of them.
int send_streams(const SenderOptions &o, const std::vector<std::unique_ptr<Stream>> &streams) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> packet;
  std::vector<bool> ended(streams.size(), false);
  uint64_t paced = 0;
  for (size_t open = streams.size(); open > 0;) {
    for (size_t g = 0; g < streams.size(); ++g) {
      if (ended[g]) continue;
      if (!streams[g]->take(o.gaps, packet)) {
        ended[g] = true;
        --open;
        continue;
      }
      if (o.rate > 0)
        std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(paced) / o.rate));
      ++paced;
      streams[g]->send_packet(packet);
    }
  }
  for (const auto &s : streams) s->print_counts();
  return 0;
}

// The packets of the synthetic sky's `channels` as the stream of an
// observation of just those channels: its own packet layout, sequence
// numbers from 0, each channel's voltages as in the whole sky.
NextPacket group_packets(const ObservationSize &whole, const ObservationMetadata &meta,
                         const SyntheticObservation &synthetic, Group channels) {
  ObservationSize size = whole;
  size.nchan = channels.count;
  const PacketLayout layout = packet_layout(size);
  const auto codec = std::make_shared<const PacketCodec>(size, layout);
  const auto tfs = std::make_shared<const std::vector<int8_t>>(
      synthesise(whole, meta, synthetic.instrument, synthetic.sky, channels));
  return [codec, tfs, packets = layout.packets, seq = uint64_t{0}](std::vector<uint8_t> &p) mutable {
    if (seq >= packets) return false;
    p.resize(RAVIX_SOCK_BUFSZ);
    p.resize(codec->pack(seq++, *tfs, p.data()));
    return true;
  };
}

int run(const SenderOptions &o) {
  std::vector<std::unique_ptr<Stream>> streams;
  if (!o.recording.empty()) {
    auto reader = std::make_shared<RecordingReader>(o.recording);
    streams.push_back(
        std::make_unique<Stream>(o.destination, [reader](std::vector<uint8_t> &p) { return reader->next(p); }));
    return send_streams(o, streams);
  }
  const ObservationMetadata meta = synthetic_metadata(o.size.nchan);
  const SyntheticObservation synthetic = make_synthetic(o.size, meta);
  for (uint32_t g = 0; g < o.groups; ++g) {
    sockaddr_in to = o.destination;
    to.sin_port = htons(static_cast<uint16_t>(ntohs(o.destination.sin_port) + g));
    const Group channels = part_of(o.size.nchan, o.groups, g);
    streams.push_back(std::make_unique<Stream>(to, group_packets(o.size, meta, synthetic, channels)));
  }
  return send_streams(o, streams);
}

}  // namespace

int main(int argc, char **argv) {
  SenderOptions o;
  int status = 0;
  if (!parse(argc, argv, o, status)) return status;
  try {
    return run(o);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    return 1;
  }
}
