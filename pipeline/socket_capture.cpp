/*
 * Opens a UDP socket and turns it into a packet source that feeds a CaptureSink. parse_endpoint
 * makes the address, ReceiveSocket binds it, and socket_source returns a function that receives
 * batches until the sink is complete, the stop flag is set or the idle rule ends it. Socket errors
 * throw with the errno text.
 */
#include "socket_capture.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "batch_receiver.h"
#include "ravix_udp.h"

namespace pipeline {

namespace {

// How long a receive waits before the capture looks at its stop rules.
constexpr long kReceiveTimeoutUs = 100000;
// A request; the kernel caps it at net.core.rmem_max.
constexpr int kReceiveBufferBytes = 32 << 20;

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

ReceiveSocket::ReceiveSocket(const sockaddr_in &address) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
  const timeval timeout{0, kReceiveTimeoutUs};
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    close(fd_);
    fail("SO_RCVTIMEO");
  }
  if (bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    // close may overwrite errno, which fail reads for its message.
    const int saved = errno;
    close(fd_);
    errno = saved;
    fail("cannot listen on " + endpoint_text(address));
  }
  socklen_t len = sizeof address_;
  if (getsockname(fd_, reinterpret_cast<sockaddr *>(&address_), &len) != 0) {
    close(fd_);
    fail("getsockname");
  }
}

ReceiveSocket::~ReceiveSocket() { close(fd_); }

sockaddr_in parse_endpoint(const std::string &text) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Text without a colon is all port, so "5000" listens on every interface. ":5000" gives an empty
  // host, which inet_pton turns down.
  const size_t colon = text.rfind(':');
  const std::string host = colon == std::string::npos ? "0.0.0.0" : text.substr(0, colon);
  const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  char *end = nullptr;
  errno = 0;
  const unsigned long p = std::strtoul(port.c_str(), &end, 10);
  // strtoul skips leading blanks and takes a sign, so the first character must itself be a digit.
  // "80x" is refused because end stops at the x, and 70000 because it is over the range.
  if (port.empty() || port[0] < '0' || port[0] > '9' || errno != 0 || *end != '\0' || p > 65535)
    throw std::invalid_argument("'" + text + "' has no port 0 to 65535");
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
    throw std::invalid_argument("'" + host + "' is not an IPv4 address");
  a.sin_port = htons(static_cast<uint16_t>(p));
  return a;
}

std::string endpoint_text(const sockaddr_in &address) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

PacketSource socket_source(const ReceiveSocket &socket, const volatile std::sig_atomic_t *stop, IdleRule idle,
                           std::function<void(uint64_t)> after_batch) {
  // Only the descriptor number is kept, so the ReceiveSocket must outlive the returned source, as
  // must the flag behind stop.
  const int fd = socket.fd();
  return [fd, stop, idle, after_batch](CaptureSink &sink) {
    BatchReceiver receiver(fd, RAVIX_SOCK_BUFSZ);
    auto last = std::chrono::steady_clock::now();
    bool any = false;
    while (!sink.complete()) {
      // Looked at once per batch or time-out. False tells the caller that the capture was stopped;
      // a complete ring or the idle rule gives true.
      if (stop != nullptr && *stop) return false;
      const int n = receiver.receive();
      if (n < 0) fail("receive");
      if (n == 0) {
        if (idle(std::chrono::steady_clock::now() - last, any)) return true;
        continue;
      }
      // Packets left in the batch once the sink is complete are not delivered.
      for (int i = 0; i < n && !sink.complete(); ++i) sink.deliver(receiver.data(i), receiver.length(i));
      sink.set_kernel_drops(receiver.kernel_drops());
      last = std::chrono::steady_clock::now();
      any = true;
      if (after_batch) after_batch(sink.received());
    }
    return true;
  };
}

}  // namespace pipeline
