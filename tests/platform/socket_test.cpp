#include <gtest/gtest.h>

#include "platform/error_text.h"
#include "platform/socket.h"
#include "platform/wait.h"

using namespace platform;

TEST(Socket, LoopbackRoundTripAndPeerCloseIsSeen) {
    int err = 0;
    Socket ls = TcpListen("127.0.0.1", 0, 4, &err);
    ASSERT_NE(ls, kInvalidSocket) << err;
    uint16_t port = SocketLocalPort(ls);
    Socket c = TcpSocket(&err);
    uint32_t addr = 0;
    ASSERT_TRUE(ResolveHostIPv4("127.0.0.1", &addr));
    ASSERT_EQ(TcpConnect(c, addr, port), 0);
    Socket s = TcpAccept(ls, &err);
    ASSERT_NE(s, kInvalidSocket);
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

// The system's own codes sort into the same classes by both tables: a receive with nothing
// waiting, and the codes the callers report in the system's words.
TEST(Socket, ErrorClassesFollowTheSystemCodes) {
    int err = 0;
    Socket pair[2];
    ASSERT_TRUE(SocketPair(pair, &err)) << err;
    ASSERT_EQ(SetNonBlocking(pair[0], true), 0);
    char b;
    EXPECT_LT(SocketRecv(pair[0], &b, 1, &err), 0);
    EXPECT_EQ(ClassifySocketError(err), SocketErrorKind::kWouldBlock);
    EXPECT_EQ(ClassifyError(err), ErrorKind::kWouldBlock);
    SocketClose(pair[0]);
    SocketClose(pair[1]);

    const int timedOut = ErrorCodeFor(ErrorKind::kTimedOut);
    EXPECT_EQ(ClassifySocketError(timedOut), SocketErrorKind::kTimedOut);
    EXPECT_EQ(ClassifyError(timedOut), ErrorKind::kTimedOut);
    EXPECT_EQ(ClassifyError(ErrorCodeFor(ErrorKind::kCancelled)), ErrorKind::kCancelled);
    EXPECT_EQ(ClassifyError(0), ErrorKind::kNone);
    EXPECT_FALSE(SystemErrorString(timedOut).empty());
}
