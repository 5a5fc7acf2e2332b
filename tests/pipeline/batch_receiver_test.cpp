// Batched receive on a real loopback socket: every datagram sent is either
// received or counted by the kernel's drop counter, and a datagram longer
// than expected never passes for one of the expected length.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "batch_receiver.h"

namespace {

using pipeline::BatchReceiver;

// A loopback socket with a receive buffer of about `rcvbuf` bytes and a
// short receive timeout, bound to a free port.
struct LoopbackPair {
  int rx = -1;
  int tx = -1;
  explicit LoopbackPair(int rcvbuf) {
    rx = socket(AF_INET, SOCK_DGRAM, 0);
    setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    const timeval timeout{0, 50000};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(rx, reinterpret_cast<sockaddr *>(&a), &len);
    tx = socket(AF_INET, SOCK_DGRAM, 0);
    connect(tx, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  ~LoopbackPair() {
    close(rx);
    close(tx);
  }
};

// Receives until the socket stays empty; returns the datagrams' lengths.
std::vector<size_t> receive_all(BatchReceiver &r) {
  std::vector<size_t> lengths;
  for (int n; (n = r.receive()) > 0;)
    for (int i = 0; i < n; ++i) lengths.push_back(r.length(static_cast<unsigned>(i)));
  return lengths;
}

TEST(BatchReceiver, EveryDatagramIsReceivedOrCountedAsDroppedByTheKernel) {
  LoopbackPair pair(4096);  // room for a few datagrams only
  BatchReceiver receiver(pair.rx, 2000);
  const std::vector<uint8_t> datagram(1000, 7);
  constexpr int kSent = 300;
  for (int i = 0; i < kSent; ++i) ASSERT_EQ(send(pair.tx, datagram.data(), datagram.size(), 0), 1000);
  const std::vector<size_t> lengths = receive_all(receiver);
  EXPECT_GT(lengths.size(), 0u);
  EXPECT_LT(lengths.size(), static_cast<size_t>(kSent));
  // The counter arrives with the datagrams received after the drops.
  ASSERT_EQ(send(pair.tx, datagram.data(), datagram.size(), 0), 1000);
  const std::vector<size_t> last = receive_all(receiver);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(lengths.size() + receiver.kernel_drops(), static_cast<size_t>(kSent));
}

TEST(BatchReceiver, ReportsLengthsAndShowsALongerDatagramAsOneByteTooLong) {
  LoopbackPair pair(1 << 20);
  BatchReceiver receiver(pair.rx, 100);
  const std::vector<size_t> sizes = {1, 99, 100, 101, 5000, 0};
  const std::vector<uint8_t> bytes(5000, 1);
  for (size_t n : sizes) ASSERT_EQ(send(pair.tx, bytes.data(), n, 0), static_cast<ssize_t>(n));
  EXPECT_EQ(receive_all(receiver), (std::vector<size_t>{1, 99, 100, 101, 101, 0}));
  EXPECT_EQ(receiver.kernel_drops(), 0u);
}

}  // namespace
