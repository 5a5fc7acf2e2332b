// Life cycle of the capture-buffer record, with real descriptors.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "failing_malloc.h"
#include "ravix_udp.h"

namespace ravix_test {
namespace {

// Only EBADF means that the number is not an open descriptor; another fcntl error still counts as
// open.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  // The code under test may already have closed an end, so each is checked first. Ends left at -1
  // by a failed pipe call are skipped the same way.
  ~Pipe() {
    if (is_open(read_end)) close(read_end);
    if (is_open(write_end)) close(write_end);
  }
};

// A record after ravix_free_sock, released by its owner.
struct SockDeleter {
  void operator()(ravix_sock_t* b) const {
    // ravix_free_sock closes the descriptor and releases the buffer but leaves the record itself,
    // which then goes back through std::free. The order matters, because the first call still
    // reads the record.
    ravix_free_sock(b);
    std::free(b);
  }
};
using SockPtr = std::unique_ptr<ravix_sock_t, SockDeleter>;

SockPtr new_sock() { return SockPtr(ravix_init_sock()); }

void expect_fresh_receive_state(const ravix_sock_t& b) {
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.count, 0u);
  EXPECT_EQ(static_cast<uint64_t>(b.mark), UINT64_MAX);
  EXPECT_EQ(b.count2, 0u);
}

// Each value differs from its fresh state, so a reset that skips a field is noticed.
void give_receive_state(ravix_sock_t& b) {
  b.status = 3;
  b.count = 123;
  b.mark = 456;
  b.count2 = 789;
}

TEST(CaptureSock, FreshRecordHoldsAWritableBufferAndNoDescriptor) {
  SockPtr b = new_sock();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->buf, nullptr);
  EXPECT_EQ(b->bufsz, 7696u);
  EXPECT_EQ(b->fd, 0);
  expect_fresh_receive_state(*b);
  std::memset(b->buf, 0x5A, b->bufsz);  // the whole buffer is ours to fill
}

TEST(CaptureSock, ResetRestoresReceiveStateAndKeepsSocketAndBuffer) {
  Pipe p;
  // Declared after the pipe and so destroyed before it: the record closes the read end, and the
  // pipe then finds just its write end open.
  SockPtr b = new_sock();
  b->fd = p.read_end;
  give_receive_state(*b);
  uint8_t* const buf = b->buf;
  ravix_reset_sock(b.get());
  EXPECT_EQ(b->fd, p.read_end);
  EXPECT_EQ(b->buf, buf);
  EXPECT_EQ(b->bufsz, 7696u);
  expect_fresh_receive_state(*b);
  EXPECT_TRUE(is_open(p.read_end));
}

TEST(CaptureSock, FreeClosesTheDescriptorAndReleasesTheBuffer) {
  Pipe p;
  ravix_sock_t* b = ravix_init_sock();
  b->fd = p.read_end;
  give_receive_state(*b);
  ravix_free_sock(b);
  EXPECT_FALSE(is_open(p.read_end));
  // Zero stands for "no descriptor", which is what lets a second free leave descriptors alone.
  EXPECT_EQ(b->fd, 0);
  EXPECT_EQ(b->buf, nullptr);
  EXPECT_EQ(b->bufsz, 0u);
  EXPECT_EQ(b->status, 0);
  EXPECT_EQ(b->mark, 0);
  EXPECT_EQ(b->count2, 0u);
  EXPECT_EQ(b->count, 123u);  // left for the owner
  std::free(b);
}

TEST(CaptureSock, FreeNeverClosesDescriptorZero) {
  if (!is_open(0)) {
    // open returns the lowest free number, so with 0 closed it must return 0. Without an open
    // descriptor 0 the final check would prove nothing.
    ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
  }
  ravix_sock_t* b = ravix_init_sock();
  ravix_free_sock(b);
  EXPECT_TRUE(is_open(0));
  std::free(b);
}

TEST(CaptureSock, SecondFreeClosesAndReleasesNothing) {
  ravix_sock_t* b = ravix_init_sock();
  {
    Pipe first;
    b->fd = first.read_end;
    ravix_free_sock(b);
  }
  // Both ends of the first pipe are closed by now, so their numbers are free again. Had the record
  // kept its old number, the second free would close an end of this new pipe.
  Pipe reusing;  // likely given the number just closed
  ravix_free_sock(b);
  EXPECT_TRUE(is_open(reusing.read_end));
  EXPECT_TRUE(is_open(reusing.write_end));
  EXPECT_EQ(b->buf, nullptr);
  std::free(b);
}

using CaptureSockDeathTest = testing::Test;

// The C library's report names the function; how fully depends on the compiler.
testing::Matcher<const std::string&> failed_assertion(const char* condition) {
  return testing::AllOf(testing::HasSubstr("ravix_init_sock"), testing::HasSubstr(condition));
}

TEST_F(CaptureSockDeathTest, RecordAllocationFailureStopsTheProcess) {
  // This style runs the statement in a newly executed copy of the test program, so the forced
  // malloc failure stays out of the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fail_malloc_after(0);
        ravix_init_sock();
      },
      failed_assertion("Assertion `b != ((void *)0)' failed."));
}

TEST_F(CaptureSockDeathTest, BufferAllocationFailureStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        fail_malloc_after(1);
        ravix_init_sock();
      },
      failed_assertion("Assertion `b->buf != ((void *)0)' failed."));
}

}  // namespace
}  // namespace ravix_test
