// ravix_sender: plays the synthetic sky of ravix_pipeline, or a packet
// recording, as a paced UDP packet stream, so that the pipeline's live
// capture can be tried without a telescope.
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
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
  std::string recording;
  std::string destination;
  double rate = 20000.0;  // packets per second; 0: unpaced
  std::set<uint64_t> gaps;
};

void usage(const char *program, std::FILE *to) {
  const ObservationSize d;
  std::fprintf(to,
               "Usage: %s [options] [ADDR:]PORT\n"
               "Sends a packet stream to a UDP address (ADDR default 127.0.0.1): the synthetic sky\n"
               "of ravix_pipeline for the same sizes and seed, or a packet recording of ravix_pipeline -R\n"
               "in its order of arrival.\n"
               "  -a NANT -c NCHAN -n NDAT -b NBLOCK -s SEED   the sky (defaults %u %u %u %u %llu)\n"
               "  -i FILE   play this packet recording instead of the sky\n"
               "  -r RATE   packets per second (default 20000; 0: as fast as the socket takes them)\n"
               "  -g LIST   leave out these packets: comma-separated positions in the stream,\n"
               "            counted from 0 (to see losses reported)\n"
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

bool parse(int argc, char **argv, SenderOptions &o, int &status) {
  opterr = 0;
  for (int c; (c = getopt(argc, argv, ":a:c:n:b:s:i:r:g:h")) != -1;) {
    bool ok = true;
    switch (c) {
      case 'a': ok = parse_count(optarg, o.size.nant); break;
      case 'c': ok = parse_count(optarg, o.size.nchan); break;
      case 'n': ok = parse_count(optarg, o.size.ndat); break;
      case 'b': ok = parse_count(optarg, o.size.nblock); break;
      case 's': ok = parse_count(optarg, o.size.seed); break;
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
  o.destination = argv[optind];
  if (o.destination.find(':') == std::string::npos) o.destination = "127.0.0.1:" + o.destination;
  const std::string problem = check_size(o.size);
  if (o.recording.empty() && !problem.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
    status = 1;
    return false;
  }
  return true;
}

// The next packet of the stream into `packet`; false at its end.
using NextPacket = std::function<bool(std::vector<uint8_t> &packet)>;

int send_stream(const SenderOptions &o, const NextPacket &next) {
  const sockaddr_in to = parse_endpoint(o.destination);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
    throw std::runtime_error("cannot send to " + o.destination + ": " + std::strerror(errno));
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> packet;
  uint64_t position = 0, sent = 0, left_out = 0, refused = 0;
  for (; next(packet); ++position) {
    if (o.gaps.count(position)) {
      ++left_out;
      continue;
    }
    if (o.rate > 0)
      std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(sent) / o.rate));
    // Nobody listening yet shows as a refused send on loopback; the
    // stream goes on, as a telescope's would.
    if (send(fd, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size())) ++sent;
    else if (errno == ECONNREFUSED) ++refused;
    else {
      const std::string reason = std::strerror(errno);
      close(fd);
      throw std::runtime_error("send to " + o.destination + " failed: " + reason);
    }
  }
  close(fd);
  std::fprintf(stderr, "sent %llu packets to %s (%llu left out on request, %llu refused)\n",
               static_cast<unsigned long long>(sent), o.destination.c_str(),
               static_cast<unsigned long long>(left_out), static_cast<unsigned long long>(refused));
  return 0;
}

int run(const SenderOptions &o) {
  if (!o.recording.empty()) {
    RecordingReader reader(o.recording);
    return send_stream(o, [&reader](std::vector<uint8_t> &p) { return reader.next(p); });
  }
  const PacketLayout layout = packet_layout(o.size);
  const PacketCodec codec(o.size, layout);
  const ObservationMetadata meta = synthetic_metadata(o.size.nchan);
  const SyntheticObservation synthetic = make_synthetic(o.size, meta);
  const std::vector<int8_t> tfs = synthesise(o.size, meta, synthetic.instrument, synthetic.sky, {0, o.size.nchan});
  uint64_t seq = 0;
  return send_stream(o, [&](std::vector<uint8_t> &p) {
    if (seq >= layout.packets) return false;
    p.resize(RAVIX_SOCK_BUFSZ);
    p.resize(codec.pack(seq++, tfs, p.data()));
    return true;
  });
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
