// Loss-free capture on loopback: the pipeline's capture (a receive thread
// with recvmmsg placing packets into the ring of blocks, the chain's thread
// taking the blocks) against a plain recvmmsg loop that only counts
// packets, the most this machine's loopback delivers to one socket. Both
// receive the same stream from the same sender, which stays a bounded
// number of packets ahead of what was received so that nothing is lost;
// a run that loses a packet is reported as an error. Packets per second.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_session.h"
#include "ravix_udp.h"
#include "socket_capture.h"
#include "udp_packets.h"

namespace {

using namespace pipeline;

// The default observation's packets (4096 payload bytes), 8 blocks.
ObservationSize stream_size() {
  ObservationSize size;
  size.nblock = 8;
  return size;
}

// Well inside the socket's receive buffer (4 MiB on this machine, where a
// packet of 4 KiB takes about 8 KiB of it).
constexpr uint64_t kWindow = 128;
constexpr unsigned kSendBatch = 32;

// Every packet of the stream, made once.
struct Stream {
  ObservationSize size = stream_size();
  PacketLayout layout = packet_layout(size);
  std::vector<uint8_t> bytes;
  size_t packet_bytes = RAVIX_HEADER_BYTES + layout.payload_bytes;
  Stream() {
    const PacketCodec codec(size, layout);
    const std::vector<int8_t> tfs(size.block_bytes() * size.nblock, 3);
    bytes.resize(layout.packets * packet_bytes);
    for (uint64_t seq = 0; seq < layout.packets; ++seq) codec.pack(seq, tfs, bytes.data() + seq * packet_bytes);
  }
};

const Stream &stream() {
  static const Stream s;
  return s;
}

// Sends the stream to `to` in batches, never more than kWindow packets
// ahead of `received`, until the receiver is `finished`.
void send_stream(const sockaddr_in &to, const std::atomic<uint64_t> &received, const std::atomic<bool> &finished) {
  const Stream &s = stream();
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
  std::vector<mmsghdr> msgs(kSendBatch);
  std::vector<iovec> iov(kSendBatch);
  uint64_t sent = 0;
  while (sent < s.layout.packets && !finished.load()) {
    if (sent + kSendBatch > received.load(std::memory_order_acquire) + kWindow) {
      std::this_thread::yield();
      continue;
    }
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(kSendBatch, s.layout.packets - sent));
    for (unsigned i = 0; i < n; ++i) {
      iov[i] = iovec{const_cast<uint8_t *>(s.bytes.data() + (sent + i) * s.packet_bytes), s.packet_bytes};
      msgs[i] = mmsghdr{};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int done = sendmmsg(fd, msgs.data(), n, 0);
    if (done > 0) sent += static_cast<uint64_t>(done);
  }
  close(fd);
}

sockaddr_in loopback_any_port() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Ends a capture that stalls (a lost packet), so that the run reports it.
const IdleRule kGiveUp = [](std::chrono::steady_clock::duration quiet, bool) {
  return quiet > std::chrono::milliseconds(500);
};

void BM_CaptureIntoRing(benchmark::State &state) {
  const Stream &s = stream();
  // Set up once, as a capture is before its stream starts; every iteration
  // then times the stream alone, as the plain loop's do.
  CaptureSession session(s.size, s.layout);
  for (auto _ : state) {
    const ReceiveSocket sock(loopback_any_port());
    std::atomic<uint64_t> received{0};
    std::atomic<bool> finished{false};
    std::thread sender(send_stream, sock.address(), std::cref(received), std::cref(finished));
    const CaptureOutcome &out = session.run(
        nullptr, false,
        socket_source(sock, nullptr, kGiveUp, [&received](uint64_t n) { received.store(n, std::memory_order_release); }));
    finished.store(true);
    sender.join();
    if (out.counts.received != s.layout.packets || out.counts.kernel_drops != 0) {
      const std::string why = "packets were lost: " + std::to_string(out.counts.received) + " received, " +
                              std::to_string(out.counts.overrun) + " found no buffer, " +
                              std::to_string(out.counts.kernel_drops) + " dropped by the kernel";
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.layout.packets));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_CaptureIntoRing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvmmsgCount(benchmark::State &state) {
  const Stream &s = stream();
  constexpr unsigned kBatch = 64;
  std::vector<uint8_t> buffers(kBatch * RAVIX_SOCK_BUFSZ);
  std::vector<mmsghdr> msgs(kBatch);
  std::vector<iovec> iov(kBatch);
  // Set up once: the kernel changes nothing in these headers but msg_len.
  for (unsigned i = 0; i < kBatch; ++i) {
    iov[i] = iovec{buffers.data() + i * RAVIX_SOCK_BUFSZ, RAVIX_SOCK_BUFSZ};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  for (auto _ : state) {
    const ReceiveSocket sock(loopback_any_port());
    std::atomic<uint64_t> received{0};
    std::atomic<bool> finished{false};
    std::thread sender(send_stream, sock.address(), std::cref(received), std::cref(finished));
    uint64_t count = 0;
    int idle = 0;
    while (count < s.layout.packets && idle < 5) {
      const int n = recvmmsg(sock.fd(), msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n <= 0) {
        ++idle;
        continue;
      }
      idle = 0;
      count += static_cast<uint64_t>(n);
      received.store(count, std::memory_order_release);
    }
    finished.store(true);
    sender.join();
    if (count != s.layout.packets) {
      state.SkipWithError("packets were lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.layout.packets));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}
BENCHMARK(BM_PlainRecvmmsgCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
