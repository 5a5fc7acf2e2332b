// ravix_sender's channel groups (-G): every group's stream captured on its
// own port by the pipeline's live capture, the order and pace of the
// packets of all streams together, and the command lines it refuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel_split.h"
#include "packet_sources.h"
#include "ravix_udp.h"
#include "support/limited_run.h"
#include "synthesis.h"
#include "udp_packets.h"

namespace {

using namespace pipeline;

const std::string kSender = std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_sender";

// 4 antennas and an odd channel count, cut into groups of 2, 2 and 3
// channels; each group's stream has 128 packets per block.
constexpr uint32_t kGroups = 3;
const ObservationSize kWhole{4, 7, 2048, 2, 1};
const std::vector<std::string> kSky = {"-a", "4", "-c", "7", "-n", "2048", "-b", "2"};
constexpr uint64_t kPacketsPerBlock = 128;

std::vector<std::string> args(std::vector<std::string> a, const std::vector<std::string> &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The observation of group g's channels alone, as its receiver sees it.
ObservationSize group_size(uint32_t g) {
  ObservationSize size = kWhole;
  size.nchan = part_of(kWhole.nchan, kGroups, g).count;
  return size;
}

// A UDP socket bound to a port of 127.0.0.1.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) close(fd_);
  }
  LoopbackSocket(const LoopbackSocket &) = delete;
  LoopbackSocket &operator=(const LoopbackSocket &) = delete;

  int fd() const { return fd_; }
  uint16_t port() const { return port_; }  // 0 when it could not be bound

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Sockets on `n` consecutive ports of 127.0.0.1: one the kernel picks and
// the ones after it, tried again from another when one is taken.
std::vector<std::unique_ptr<LoopbackSocket>> consecutive_sockets(uint32_t n) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<std::unique_ptr<LoopbackSocket>> sockets;
    sockets.push_back(std::make_unique<LoopbackSocket>(0));
    const uint32_t first = sockets[0]->port();
    if (first == 0 || first + n - 1 > 65535) continue;
    for (uint32_t k = 1; k < n && sockets.back()->port() != 0; ++k)
      sockets.push_back(std::make_unique<LoopbackSocket>(static_cast<uint16_t>(first + k)));
    if (sockets.back()->port() != 0) return sockets;
  }
  ADD_FAILURE() << "no " << n << " consecutive free UDP ports";
  return {};
}

// Whether a socket is bound to 127.0.0.1:port, from the kernel's table of
// UDP sockets (looking there does not take the port from its owner).
bool bound(uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/udp");
  for (std::string line; std::getline(table, line);)
    if (line.find(local) != std::string::npos) return true;
  return false;
}

struct SentGroups {
  LimitedRun sender;
  uint16_t first_port = 0;
  std::vector<Capture> captures;  // of groups 0, 1, 2
};

// The pipeline's live capture of each group on its port while the sender,
// given `more` options, sends them all.
SentGroups send_and_capture(const std::vector<std::string> &more) {
  SentGroups r;
  r.first_port = consecutive_sockets(kGroups).at(0)->port();  // freed for the captures
  std::vector<std::future<Capture>> captures;
  for (uint32_t g = 0; g < kGroups; ++g) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(r.first_port + g);
    captures.push_back(std::async(std::launch::async, [g, endpoint] {
      return capture_live(group_size(g), endpoint, nullptr, false);
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bound(static_cast<uint16_t>(r.first_port + g)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.sender =
      run_limited(kSender, args(args(kSky, more), {"-G", std::to_string(kGroups), std::to_string(r.first_port)}));
  // A capture that misses its stream's end would wait for ever: stop it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (auto &c : captures)
    if (c.wait_until(deadline) != std::future_status::ready) stop_requested = 1;
  for (auto &c : captures) r.captures.push_back(c.get());
  stop_requested = 0;
  return r;
}

std::string sent_line(uint16_t port, uint64_t sent, uint64_t left_out) {
  return "sent " + std::to_string(sent) + " packets to 127.0.0.1:" + std::to_string(port) + " (" +
         std::to_string(left_out) + " left out on request, 0 refused)\n";
}

TEST(SenderGroups, EachGroupArrivesOnItsPortAsTheSkyOfItsChannels) {
  const SentGroups r = send_and_capture({});
  ASSERT_EQ(r.sender.status, 0) << r.sender.err;
  ASSERT_EQ(r.captures.size(), kGroups);
  const ObservationMetadata meta = synthetic_metadata(kWhole.nchan);
  const SyntheticObservation sky = make_synthetic(kWhole, meta);
  std::string sent_lines;
  for (uint32_t g = 0; g < kGroups; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    const Capture &c = r.captures[g];
    EXPECT_EQ(c.blocks, kWhole.nblock);
    EXPECT_EQ(c.stats.received, 2 * kPacketsPerBlock);
    EXPECT_EQ(c.stats.lost, 0u);
    EXPECT_EQ(c.stats.malformed, 0u);
    EXPECT_EQ(c.stats.duplicates, 0u);
    EXPECT_EQ(c.stats.kernel_drops, 0u);
    const std::vector<int8_t> expected =
        synthesise(kWhole, meta, sky.instrument, sky.sky, part_of(kWhole.nchan, kGroups, g));
    ASSERT_EQ(c.tfs.size(), expected.size());
    EXPECT_TRUE(c.tfs == expected) << "captured voltages differ from the synthesis of the group's channels";
    sent_lines += sent_line(static_cast<uint16_t>(r.first_port + g), 2 * kPacketsPerBlock, 0);
  }
  EXPECT_EQ(r.sender.err, sent_lines);
}

// -g counts positions within each group's stream, and leaves them out of
// every one: the first packet of each block here.
TEST(SenderGroups, LeftOutPositionsAreCountedWithinEachGroupsStream) {
  const SentGroups r = send_and_capture({"-g", "0," + std::to_string(kPacketsPerBlock)});
  ASSERT_EQ(r.sender.status, 0) << r.sender.err;
  ASSERT_EQ(r.captures.size(), kGroups);
  std::string sent_lines;
  for (uint32_t g = 0; g < kGroups; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    EXPECT_EQ(r.captures[g].stats.lost_per_block, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(r.captures[g].stats.received, 2 * kPacketsPerBlock - 2);
    sent_lines += sent_line(static_cast<uint16_t>(r.first_port + g), 2 * kPacketsPerBlock - 2, 2);
  }
  EXPECT_EQ(r.sender.err, sent_lines);
}

struct Arrival {
  int64_t kernel_ns;  // when the kernel queued it, which on loopback is when it was sent
  uint32_t group;
  uint64_t seq;
  bool operator<(const Arrival &o) const { return kernel_ns < o.kernel_ns; }
};

// Reads every packet waiting on `s` with the time the kernel stamped it.
void drain(const LoopbackSocket &s, uint32_t group, const PacketCodec &codec, std::vector<Arrival> &into) {
  std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  for (;;) {
    iovec io{packet.data(), packet.size()};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(s.fd(), &m, MSG_DONTWAIT);
    if (n < 0) return;
    Arrival a{-1, group, ~uint64_t{0}};
    for (cmsghdr *c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec t;
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        a.kernel_ns = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
      }
    a.seq = codec.sequence_number(packet.data(), static_cast<size_t>(n)).value_or(~uint64_t{0});
    into.push_back(a);
  }
}

// The streams go out in turn, a packet of each, so that every receiver's
// stream moves on at once; the pace is that of all packets together.
TEST(SenderGroups, StreamsTakeTurnsPacketByPacketAtTheSendersPace) {
  const auto sockets = consecutive_sockets(kGroups);
  ASSERT_EQ(sockets.size(), kGroups);
  std::vector<PacketCodec> codecs;
  for (uint32_t g = 0; g < kGroups; ++g) {
    const int on = 1;
    ASSERT_EQ(setsockopt(sockets[g]->fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
    codecs.emplace_back(group_size(g), packet_layout(group_size(g)));
  }
  constexpr int kRate = 2000;  // packets per second of all streams
  const std::string first_port = std::to_string(sockets[0]->port());
  const std::vector<std::string> sender_args =
      args(kSky, {"-G", std::to_string(kGroups), "-b", "1", "-r", std::to_string(kRate), first_port});
  std::future<LimitedRun> sender = std::async(std::launch::async, [&] { return run_limited(kSender, sender_args); });
  std::vector<Arrival> arrivals;
  std::vector<pollfd> fds;
  for (const auto &s : sockets) fds.push_back({s->fd(), POLLIN, 0});
  // Drained while they come: the default receive buffer holds less than a stream.
  for (bool ended = false; !ended;) {
    ended = sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    poll(fds.data(), fds.size(), 20);
    for (uint32_t g = 0; g < kGroups; ++g) drain(*sockets[g], g, codecs[g], arrivals);
  }
  const LimitedRun r = sender.get();
  ASSERT_EQ(r.status, 0) << r.err;

  std::stable_sort(arrivals.begin(), arrivals.end());
  std::vector<std::pair<uint32_t, uint64_t>> order, expected;
  for (const Arrival &a : arrivals) {
    EXPECT_GE(a.kernel_ns, 0) << "a packet without the kernel's time stamp";
    order.emplace_back(a.group, a.seq);
  }
  for (uint64_t seq = 0; seq < kPacketsPerBlock; ++seq)
    for (uint32_t g = 0; g < kGroups; ++g) expected.emplace_back(g, seq);
  EXPECT_EQ(order, expected);
  // The sender sleeps until each packet's time, so at its pace the packets
  // of all streams span at least this long, less one packet's interval (the
  // first packet may leave late, the sender having just started); three
  // streams each at that pace would span a third of it.
  ASSERT_FALSE(arrivals.empty());
  const double span_s = 1e-9 * static_cast<double>(arrivals.back().kernel_ns - arrivals.front().kernel_ns);
  EXPECT_GE(span_s, static_cast<double>(kGroups * kPacketsPerBlock - 2) / kRate);
}

TEST(SenderGroups, CommandLinesThatCannotBeSentAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"-G", "0", "9000"}, "ERROR: the group count (-G) must be 1 to the channel count, 32\n"},
      {{"-c", "7", "-G", "8", "9000"}, "ERROR: the group count (-G) must be 1 to the channel count, 7\n"},
      {{"-G", "-1", "9000"}, "ERROR: invalid value '-1' for option -G\n"},
      {{"-G", "2", "-i", "stream.rec", "9000"},
       "ERROR: -G cuts the synthetic sky into channel groups; a recording (-i) is one stream, sent whole\n"},
      {{"-c", "7", "-G", "3", "127.0.0.1:65534"}, "ERROR: the last of 3 groups would go to port 65536, beyond 65535\n"},
      {{"-c", "7", "-G", "7", "65530"}, "ERROR: the last of 7 groups would go to port 65536, beyond 65535\n"},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const LimitedRun r = run_limited(kSender, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
