/*
 * Runs the C caller's round trip from C++ and expects success.
 */
#include <gtest/gtest.h>

extern "C" int udp_c_caller_round_trip(void);

TEST(UdpFromC, HeaderCompilesAsCAndFunctionsLinkUnmangled) { EXPECT_EQ(udp_c_caller_round_trip(), 1); }
