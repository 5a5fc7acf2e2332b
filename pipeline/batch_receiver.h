// Datagrams received in batches with recvmmsg, with the kernel's count of
// datagrams it dropped for want of room in the socket's buffer.
#ifndef RAVIX_PIPELINE_BATCH_RECEIVER_H
#define RAVIX_PIPELINE_BATCH_RECEIVER_H

#include <sys/socket.h>

#include <cstdint>
#include <vector>

namespace pipeline {

class BatchReceiver {
 public:
  static constexpr unsigned kBatch = 64;

  // `fd` is a bound datagram socket with a receive timeout; it is asked to
  // report its drop counter (SO_RXQ_OVFL) with every datagram.
  BatchReceiver(int fd, size_t max_datagram);
  // The headers point into its own buffers.
  BatchReceiver(const BatchReceiver &) = delete;
  BatchReceiver &operator=(const BatchReceiver &) = delete;

  // Waits for at least one datagram (up to the socket's timeout), then
  // takes whatever else is queued, up to kBatch. Returns how many arrived:
  // 0 after a timeout or an interrupting signal; -1 on another error
  // (errno set).
  int receive();

  const uint8_t *data(unsigned i) const { return buffers_.data() + i * stride_; }
  // A datagram longer than `max_datagram` shows as one byte longer than
  // it, cut, so that it never passes for one of the right length.
  size_t length(unsigned i) const { return headers_[i].msg_len; }
  // Datagrams the kernel dropped on this socket so far.
  uint64_t kernel_drops() const { return kernel_drops_; }

 private:
  int fd_;
  size_t stride_;  // one byte more than the largest datagram expected
  std::vector<uint8_t> buffers_;
  std::vector<mmsghdr> headers_;
  std::vector<iovec> vectors_;
  std::vector<uint8_t> controls_;
  uint64_t kernel_drops_ = 0;
};

}  // namespace pipeline

#endif
