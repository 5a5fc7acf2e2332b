#include "udp_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "progress.h"
#include "ravix_udp.h"
#include "udp_packets.h"

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The sender stays at most this many packets ahead of the capture, well
// inside the socket's receive buffer, so that loopback loses nothing.
constexpr uint64_t kSendWindow = 32;
// A sender that sees no capture progress for this long sends on regardless.
constexpr auto kStallLimit = std::chrono::milliseconds(200);
// The capture's receive timeout, and how many empty waits end it.
constexpr long kReceiveTimeoutUs = 100000;
constexpr int kIdleWaitsAfterSender = 3;
constexpr int kIdleWaitsMax = 50;

[[noreturn]] void fail(const std::string &what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The capture record with its loopback socket, bound to a free port.
class CaptureSocket {
 public:
  CaptureSocket() : record_(ravix_init_sock()) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) fail("socket");
    record_->fd = fd;
    const int rcvbuf = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);  // a request; the kernel may cap it
    timeval timeout{0, kReceiveTimeoutUs};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) fail("SO_RCVTIMEO");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) fail("bind 127.0.0.1");
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) fail("getsockname");
    address_ = addr;
  }
  ~CaptureSocket() {
    ravix_free_sock(record_);
    std::free(record_);
  }
  CaptureSocket(const CaptureSocket &) = delete;
  CaptureSocket &operator=(const CaptureSocket &) = delete;

  ravix_sock_t *record() const { return record_; }
  const sockaddr_in &address() const { return address_; }

 private:
  ravix_sock_t *record_;
  sockaddr_in address_{};
};

class Sender {
 public:
  Sender(const sockaddr_in &to, const PacketCodec &codec, const PacketLayout &layout,
         const std::vector<int8_t> &tfs, uint32_t withhold_every, const std::atomic<uint64_t> &captured)
      : codec_(codec), layout_(layout), tfs_(tfs), withhold_every_(withhold_every), captured_(captured) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) fail("socket");
    if (connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
      close(fd_);
      fail("connect 127.0.0.1");
    }
  }
  ~Sender() { close(fd_); }
  Sender(const Sender &) = delete;
  Sender &operator=(const Sender &) = delete;

  void run() {
    std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
    for (uint64_t seq = 0; seq < layout_.packets; ++seq) {
      if (withhold_every_ != 0 && (seq + 1) % withhold_every_ == 0) {
        withheld_.fetch_add(1);
        continue;
      }
      wait_for_capture();
      const size_t length = codec_.pack(seq, tfs_, packet.data());
      if (send(fd_, packet.data(), length, 0) == static_cast<ssize_t>(length)) sent_.fetch_add(1);
      else send_errors_.fetch_add(1);
    }
    done_.store(true);
  }

  uint64_t sent() const { return sent_.load(); }
  uint64_t withheld() const { return withheld_.load(); }
  uint64_t send_errors() const { return send_errors_.load(); }
  bool done() const { return done_.load(); }

 private:
  void wait_for_capture() const {
    uint64_t last = captured_.load();
    auto since = Clock::now();
    while (sent_.load() >= captured_.load() + kSendWindow) {
      const uint64_t now = captured_.load();
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (Clock::now() - since > kStallLimit) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  const PacketCodec &codec_;
  const PacketLayout &layout_;
  const std::vector<int8_t> &tfs_;
  uint32_t withhold_every_;
  const std::atomic<uint64_t> &captured_;
  int fd_ = -1;
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> withheld_{0};
  std::atomic<uint64_t> send_errors_{0};
  std::atomic<bool> done_{false};
};

}  // namespace

Capture transfer(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t withhold_every,
                 bool show_progress) {
  Capture capture;
  TransportStats &stats = capture.stats;
  stats.layout = packet_layout(size);
  const PacketLayout &layout = stats.layout;
  capture.tfs.assign(tfs.size(), 0);
  const PacketCodec codec(size, layout);

  CaptureSocket sock;
  ravix_sock_t *rec = sock.record();
  std::atomic<uint64_t> captured{0};
  Sender sender(sock.address(), codec, layout, tfs, withhold_every, captured);
  std::thread sending([&sender] { sender.run(); });

  Progress progress("UDP transfer", layout.packets, show_progress);
  std::vector<uint8_t> seen(layout.packets, 0);
  uint64_t next_expected = 0;
  int idle_waits = 0;
  int idle_after_sender = 0;
  while (stats.received < layout.packets) {
    const ssize_t n = recv(rec->fd, rec->buf, rec->bufsz, 0);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      ++idle_waits;
      if (sender.done()) ++idle_after_sender;
      if (idle_after_sender >= kIdleWaitsAfterSender || idle_waits >= kIdleWaitsMax) break;
      continue;
    }
    idle_waits = 0;
    const auto seq = codec.unpack(rec->buf, static_cast<size_t>(n), capture.tfs);
    if (!seq) {
      ++stats.malformed;
      continue;
    }
    if (seen[*seq]) {
      ++stats.duplicates;
      continue;
    }
    seen[*seq] = 1;
    if (*seq < next_expected) ++stats.out_of_order;
    else next_expected = *seq + 1;
    ++stats.received;
    rec->count = stats.received;
    rec->mark = static_cast<int64_t>(*seq);
    captured.store(stats.received);
    progress.update(stats.received);
  }
  rec->status = 1;
  sending.join();

  stats.sent = sender.sent();
  stats.withheld = sender.withheld();
  stats.lost = layout.packets - stats.received;
  stats.lost_per_block.assign(size.nblock, 0);
  for (uint64_t seq = 0; seq < layout.packets; ++seq)
    if (!seen[seq]) ++stats.lost_per_block[seq / layout.packets_per_block];
  if (sender.send_errors() != 0)
    throw std::runtime_error("UDP send failed for " + std::to_string(sender.send_errors()) + " packets");
  return capture;
}

}  // namespace pipeline
