// Packets captured from a UDP socket in batches.
#ifndef RAVIX_PIPELINE_SOCKET_CAPTURE_H
#define RAVIX_PIPELINE_SOCKET_CAPTURE_H

#include <netinet/in.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "capture_session.h"

namespace pipeline {

// A bound UDP socket with a large receive buffer and a short receive
// timeout; closed by the destructor.
class ReceiveSocket {
 public:
  explicit ReceiveSocket(const sockaddr_in &address);
  ~ReceiveSocket();
  ReceiveSocket(const ReceiveSocket &) = delete;
  ReceiveSocket &operator=(const ReceiveSocket &) = delete;

  int fd() const { return fd_; }
  // The address it is bound to (with the port the kernel chose for port 0).
  const sockaddr_in &address() const { return address_; }

 private:
  int fd_ = -1;
  sockaddr_in address_{};
};

// "[ADDR:]PORT" (ADDR an IPv4 address, 0.0.0.0 when left out) into a socket
// address; throws with the reason when it is not one.
sockaddr_in parse_endpoint(const std::string &text);
std::string endpoint_text(const sockaddr_in &address);

// What ends a capture besides a complete ring: asked after every receive
// that timed out (with the time since the last packet arrived, or since
// the start when none did); true ends it.
using IdleRule = std::function<bool(std::chrono::steady_clock::duration idle, bool any_packet)>;

// A packet source that receives from `socket`. `stop` (a signal) ends it
// early; `after_batch` runs on the capture thread after every batch with
// the packets placed so far.
PacketSource socket_source(const ReceiveSocket &socket, const volatile std::sig_atomic_t *stop, IdleRule idle,
                           std::function<void(uint64_t received)> after_batch = nullptr);

}  // namespace pipeline

#endif
