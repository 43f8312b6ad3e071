#include <gtest/gtest.h>

#include <cerrno>

#include "platform/poll.h"
#include "platform/socket.h"

using namespace platform;

TEST(Socket, LoopbackRoundTripAndPeerCloseIsSeen) {
    int err = 0;
    int ls = TcpListen("127.0.0.1", 0, 4, &err);
    ASSERT_GE(ls, 0) << err;
    uint16_t port = SocketLocalPort(ls);
    int c = TcpSocket(&err);
    uint32_t addr = 0;
    ASSERT_TRUE(ResolveHostIPv4("127.0.0.1", &addr));
    ASSERT_EQ(TcpConnect(c, addr, port), 0);
    int s = TcpAccept(ls, &err);
    ASSERT_GE(s, 0);
    EXPECT_EQ(SocketSend(c, "abc", 3, &err), 3);
    ASSERT_TRUE(WaitReadable(s, 1000));
    char buf[8];
    EXPECT_EQ(SocketRecv(s, buf, sizeof buf, &err), 3);
    SocketClose(s);
    ASSERT_TRUE(WaitReadable(c, 1000));
    EXPECT_EQ(SocketRecv(c, buf, sizeof buf, &err), 0);
    // Sending into a closed circuit reports an error instead of raising SIGPIPE.
    long n = 0;
    for (int i = 0; i < 10 && n >= 0; ++i)
        n = SocketSend(c, "x", 1, &err);
    EXPECT_LT(n, 0);
    EXPECT_EQ(ClassifySocketError(err), SocketErrorKind::kConnectionReset);
    SocketClose(c);
    SocketClose(ls);
}

TEST(Socket, ErrorClassesFollowErrno) {
    EXPECT_EQ(ClassifySocketError(EWOULDBLOCK), SocketErrorKind::kWouldBlock);
    EXPECT_EQ(ClassifySocketError(ECONNRESET), SocketErrorKind::kConnectionReset);
    EXPECT_EQ(ClassifySocketError(ETIMEDOUT), SocketErrorKind::kTimedOut);
    EXPECT_EQ(ClassifySocketError(EHOSTUNREACH), SocketErrorKind::kOther);
}
