#include "batch_receiver.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pipeline {

namespace {

// Room for the one control message that carries the drop counter.
constexpr size_t kControlBytes = CMSG_SPACE(sizeof(uint32_t));

}  // namespace

BatchReceiver::BatchReceiver(int fd, size_t max_datagram)
    : fd_(fd),
      stride_(max_datagram + 1),
      buffers_(kBatch * stride_),
      headers_(kBatch),
      vectors_(kBatch),
      controls_(kBatch * kControlBytes) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
    throw std::runtime_error(std::string("SO_RXQ_OVFL: ") + std::strerror(errno));
  for (unsigned i = 0; i < kBatch; ++i) {
    vectors_[i] = iovec{buffers_.data() + i * stride_, stride_};
    msghdr &m = headers_[i].msg_hdr;
    m.msg_iov = &vectors_[i];
    m.msg_iovlen = 1;
    m.msg_control = controls_.data() + i * kControlBytes;
  }
}

int BatchReceiver::receive() {
  // The kernel shortens each control length to what it wrote; the rest of
  // the headers stays as the constructor set it.
  for (mmsghdr &h : headers_) h.msg_hdr.msg_controllen = kControlBytes;
  const int n = recvmmsg(fd_, headers_.data(), kBatch, MSG_WAITFORONE, nullptr);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
  for (int i = 0; i < n; ++i) {
    msghdr &m = headers_[i].msg_hdr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SO_RXQ_OVFL) continue;
      uint32_t drops = 0;
      std::memcpy(&drops, CMSG_DATA(c), sizeof drops);
      kernel_drops_ = drops;
    }
  }
  return n;
}

}  // namespace pipeline
