/*
 * Sends the voltages as UDP packets from one thread while the calling thread captures them from a
 * loopback socket. transfer() opens the receiving socket first, starts the sender towards its
 * address, runs the capture, then joins the thread and merges both sides' counts. Two atomics
 * steer the pair: the captured count holds the sender within its window, and the sender's done
 * flag lets the capture stop after a short silence.
 */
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

#include "ravix_udp.h"
#include "socket_capture.h"
#include "udp_packets.h"

namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The sender stays at most this many packets ahead of the capture, well
// inside the socket's receive buffer, so that loopback loses nothing.
constexpr uint64_t kSendWindow = 32;
// A sender that sees no capture progress for this long sends on regardless.
constexpr auto kStallLimit = std::chrono::milliseconds(200);
// The capture ends this long after the last packet once the sender is
// done, and in any case after this long without a packet.
constexpr auto kIdleAfterSender = std::chrono::milliseconds(300);
constexpr auto kIdleMax = std::chrono::seconds(5);

[[noreturn]] void fail(const std::string &what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Holds references to the codec, layout, samples and captured count, so these must outlive the
// thread in run(). The counters and flags are atomic because two threads use them.
class Sender {
 public:
  Sender(const sockaddr_in &to, const PacketCodec &codec, const PacketLayout &layout,
         const std::vector<int8_t> &tfs, uint32_t withhold_every, const std::atomic<uint64_t> &captured)
      : codec_(codec), layout_(layout), tfs_(tfs), withhold_every_(withhold_every), captured_(captured) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) fail("socket");
    if (connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
      // A constructor that throws gets no destructor call, so the descriptor is closed here.
      close(fd_);
      fail("connect 127.0.0.1");
    }
  }
  ~Sender() { close(fd_); }
  Sender(const Sender &) = delete;
  Sender &operator=(const Sender &) = delete;

  void run() {
    std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
    for (uint64_t seq = 0; seq < layout_.packets && !stop_.load(); ++seq) {
      // With withhold_every_ = 3 this skips seq 2, 5, 8 and so on. Skipped packets leave sent_
      // alone, so they take no room in the window.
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
  void stop() { stop_.store(true); }

 private:
  void wait_for_capture() const {
    uint64_t last = captured_.load();
    auto since = Clock::now();
    // With 10 captured the sender pauses at 42 sent. Lost packets do not raise the captured count,
    // so without the time limit a full window could block for good.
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
  std::atomic<bool> stop_{false};
};

}  // namespace

Capture capture_result(CaptureOutcome outcome, const PacketLayout &layout) {
  Capture c;
  c.tfs = std::move(outcome.tfs);
  c.blocks = outcome.blocks;
  TransportStats &t = c.stats;
  const CaptureCounts &n = outcome.counts;
  t.layout = layout;
  // Counts finished blocks only: with 100 packets a block and 3 blocks finished this is 300,
  // however many the observation asked for.
  t.layout.packets = layout.packets_per_block * outcome.blocks;
  t.received = n.received;
  t.lost = n.lost;
  t.out_of_order = n.reordered;
  t.duplicates = n.duplicates;
  t.malformed = n.foreign;
  t.late = n.late;
  t.overrun = n.overrun;
  t.kernel_drops = n.kernel_drops;
  t.cut_short = outcome.cut_short;
  t.lost_per_block = n.lost_per_block;
  return c;
}

Capture transfer(const ObservationSize &size, const std::vector<int8_t> &tfs, uint32_t withhold_every,
                 PacketRecorder *recorder, bool show_progress) {
  const PacketLayout layout = packet_layout(size);
  const PacketCodec codec(size, layout);
  // The port stays 0, which in a bind asks the kernel for a free one, so the sender takes its
  // address from the socket.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const ReceiveSocket sock(loopback);
  std::atomic<uint64_t> captured{0};
  Sender sender(sock.address(), codec, layout, tfs, withhold_every, captured);
  std::thread sending([&sender] { sender.run(); });

  // A silence of 0.4 s ends the capture only once the sender is done; 5 s ends it regardless, well
  // beyond the sender's 200 ms stall limit.
  const IdleRule idle = [&sender](std::chrono::steady_clock::duration quiet, bool) {
    return (sender.done() && quiet >= kIdleAfterSender) || quiet >= kIdleMax;
  };
  CaptureOutcome outcome;
  try {
    outcome = capture_blocks(size, layout, recorder, show_progress,
                             socket_source(sock, nullptr, idle, [&captured](uint64_t n) { captured.store(n); }));
  } catch (...) {
    // Destroying a std::thread that is still joinable ends the program, so the sender is stopped
    // and joined before the exception goes on.
    sender.stop();
    sending.join();
    throw;
  }
  // After the join the sender's counters are final and can be read.
  sending.join();
  Capture capture = capture_result(std::move(outcome), layout);
  capture.stats.sent = sender.sent();
  capture.stats.withheld = sender.withheld();
  if (sender.send_errors() != 0)
    throw std::runtime_error("UDP send failed for " + std::to_string(sender.send_errors()) + " packets");
  return capture;
}

}  // namespace pipeline
