// The simple synchronous port on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "fieldbus/com_port_list.h"
#include "fieldbus/simple_port.h"
#include "pty_far_end.h"

using namespace fieldbus;
using serialtest::Bytes;
using serialtest::FarEnd;

// Exercises the synchronous port calls, which return a result code and report the bytes
// transferred through a separate count, and the list of COM ports. FarEnd plays the device on the
// other side of a pseudo-terminal and must be up before COM6 is opened. The port list is a global
// table that changes when ListComPorts is called.
TEST(SimplePort, OpenFailuresHaveTheirCodes) {
    unsetenv("COM78");
    // A non-null start value shows that a failed open writes null to the caller's pointer.
    SimplePort* port = reinterpret_cast<SimplePort*>(1);
    EXPECT_EQ(SioOpen("/dev/does-not-exist", 3, &port), SIO_NOT_FOUND);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(SioOpen("/no/such/dir/tty", 3, &port), SIO_NOT_FOUND);
    EXPECT_EQ(SioOpen("/etc/hostname", 3, &port), SIO_FAILURE);  // not a serial device
    unsigned moved = 7;
    char c;
    EXPECT_EQ(SioRead(nullptr, 0, &c, 1, &moved), SIO_BAD_HANDLE);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(SioClose(nullptr), SIO_BAD_HANDLE);
}

TEST(SimplePort, ReadsAndWritesWithTimeouts) {
    FarEnd far(6);
    ASSERT_TRUE(far.ok());
    SimplePort* port = nullptr;
    ASSERT_EQ(SioOpen("COM6:", 3, &port), SIO_OK);
    ASSERT_EQ(_setuart(port, 19200, 8, 1, 0, 0), SIO_OK) << SioErrorText(port);

    // Nothing waiting: a zero timeout gives up at once.
    char buf[16];
    unsigned moved = 99;
    // The bound is loose on purpose: it tells an immediate return from a blocking one without
    // depending on scheduling.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SioRead(port, 0, buf, 1, &moved), SIO_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(moved, 0u);

    EXPECT_EQ(SioWrite(port, 100, "AT\r", 3, &moved), SIO_OK);
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(far.Read(3), (Bytes{'A', 'T', '\r'}));

    far.Write({'O', 'K', 0x00, 0xFF});
    EXPECT_EQ(SioRead(port, 100, buf, 4, &moved), SIO_OK);
    ASSERT_EQ(moved, 4u);
    EXPECT_EQ(std::memcmp(buf, "OK\0\xff", 4), 0);  // raw: no translation, no stripping

    far.Write({'x'});
    // A timeout can still deliver data, so a caller has to look at the count even when the result
    // is SIO_TIMEOUT.
    EXPECT_EQ(SioRead(port, 5, buf, 2, &moved), SIO_TIMEOUT);  // one of two bytes came
    EXPECT_EQ(moved, 1u);
    EXPECT_EQ(SioClose(port), SIO_OK);
}

TEST(ComPortList, ListsEnvironmentPortsAndRefills) {
    setenv("COM42", "/dev/null", 1);
    ListComPorts();
    int n = ComPortCount();
    ASSERT_GE(n, 1);
    EXPECT_EQ(comPortList[n], nullptr);
    bool found = false;
    for (int i = 0; i < n; ++i)
        found = found || std::strcmp(comPortList[i], "COM42") == 0;
    EXPECT_TRUE(found);
    unsetenv("COM42");
    // The refill starts from an empty list instead of appending, so removing one variable lowers
    // the count by exactly one.
    ListComPorts();
    EXPECT_EQ(ComPortCount(), n - 1);
}
