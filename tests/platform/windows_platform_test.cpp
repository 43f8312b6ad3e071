// What the Windows platform layer adds to the shared behaviour: COM port names, the error kinds
// of Win32 and Winsock codes, and the wait's undoing of its socket arming.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/error_text.h"
#include "platform/print_device.h"
#include "platform/serial_port.h"
#include "platform/socket.h"
#include "platform/wait.h"

using namespace platform;

// A COM name is matched as a whole, in either case and with an optional colon, and becomes an
// upper-case device path. Windows opens ports above COM9 only through that prefixed form, which
// COM12 covers. Number zero, a missing number, text after the colon or a directory in front leaves
// the name as typed.
TEST(WindowsPortNames, ComNamesAreThePortsThemselves) {
    const struct {
        const char* name;
        const char* resolved;
    } kCases[] = {
        {"COM1", "\\\\.\\COM1"},
        {"com5:", "\\\\.\\COM5"},
        {"COM12:", "\\\\.\\COM12"},
        {"\\\\.\\COM7", "\\\\.\\COM7"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM5:x", "COM5:x"},
        {"LPT1:", "LPT1:"},
        {"C:\\ports\\com1", "C:\\ports\\com1"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ResolvePortName(c.name), c.resolved) << c.name;
    EXPECT_TRUE(IsDevicePath("\\\\.\\COM3"));
    EXPECT_FALSE(IsDevicePath("COM3:"));
    EXPECT_FALSE(IsDevicePath("/dev/ttyS0"));
}

// Passes on a machine without ports, since the loop then has nothing to check.
TEST(WindowsPortNames, ListedPortsAreComNames) {
    for (const std::string& name : ListSerialPorts()) {
        ASSERT_GE(name.size(), 4u);
        EXPECT_EQ(name.substr(0, 3), "COM") << name;
        // Resolving a port name adds the device prefix, so an unchanged result would mean the list
        // holds a name that cannot be resolved.
        EXPECT_NE(ResolvePortName(name), name) << name;
    }
}

TEST(WindowsSerial, OpenFailuresHaveTheirKinds) {
    int err = 0;
    SerialLine line;
    // Relies on the machine having no port with this number.
    EXPECT_EQ(SerialOpen("\\\\.\\COM199", line, &err), kInvalidSerial);
    EXPECT_EQ(ClassifyError(err), ErrorKind::kNotFound) << err;

    const std::string file = ::testing::TempDir() + "not_a_port.txt";
    // The unnamed stream closes at the end of this statement, so the file is not still held open
    // when the port code tries it.
    std::ofstream(file) << "text";
    err = 0;
    EXPECT_EQ(SerialOpenKeepLine(file, Access::kReadWrite, &err), kInvalidSerial);
    EXPECT_EQ(ClassifyError(err), ErrorKind::kNotTerminal) << err;
    std::remove(file.c_str());

    Pty pty;
    err = 0;
    // Pseudo-terminals are refused on this platform; err is zeroed first so that an old code
    // cannot pass for a new one.
    EXPECT_FALSE(PtyOpen(&pty, &err));
    EXPECT_NE(err, 0);
}

TEST(WindowsErrors, KindsRoundTripAndTextsAreOneLine) {
    for (ErrorKind kind : {ErrorKind::kWouldBlock, ErrorKind::kInProgress, ErrorKind::kTimedOut,
                           ErrorKind::kCancelled, ErrorKind::kNotFound, ErrorKind::kAccessDenied,
                           ErrorKind::kNoMemory, ErrorKind::kBadHandle, ErrorKind::kInvalidArgument,
                           ErrorKind::kNotTerminal}) {
        int code = ErrorCodeFor(kind);
        EXPECT_EQ(ClassifyError(code), kind) << code;
        char text[128];
        SystemErrorText(code, text, sizeof text);
        EXPECT_NE(text[0], '\0');
        // Windows ends its message texts with a line break, which must not reach a one-line
        // display.
        EXPECT_EQ(std::string(text).find_first_of("\r\n"), std::string::npos) << text;
    }
    EXPECT_EQ(ClassifyError(0), ErrorKind::kNone);
    EXPECT_EQ(ClassifySocketError(ErrorCodeFor(ErrorKind::kTimedOut)), SocketErrorKind::kTimedOut);
    EXPECT_EQ(ClassifySocketError(ErrorCodeFor(ErrorKind::kWouldBlock)),
              SocketErrorKind::kWouldBlock);
    // Four bytes hold three characters and the terminator, so a longer text is cut but still
    // terminated.
    char tiny[4];
    SystemErrorText(ErrorCodeFor(ErrorKind::kNotFound), tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny).size(), 3u);
}

// The wait arms sockets with WSAEventSelect, which makes them non-blocking: a socket that the
// program made non-blocking stays so, and a pending connect is reported as in progress.
TEST(WindowsWait, NonBlockingModeSurvivesTheWait) {
    Socket pair[2];
    int err = 0;
    ASSERT_TRUE(SocketPair(pair, &err)) << err;
    ASSERT_EQ(SetNonBlocking(pair[1], true), 0);
    WakeUp wake;
    ASSERT_TRUE(wake.ok());
    WaitItem items[2] = {WaitItem::OnSocket(pair[1], true), WaitItem::OnWake(wake)};
    // Nothing was sent and the wake is not signalled, so the wait runs out after 20 ms and reports
    // no ready item.
    EXPECT_EQ(WaitAny(items, 2, 20), 0);
    char buf[4];
    // If the wait had put the socket back into blocking mode, this receive would hang instead of
    // failing at once.
    EXPECT_EQ(SocketRecv(pair[1], buf, sizeof buf, &err), -1);
    EXPECT_EQ(ClassifySocketError(err), SocketErrorKind::kWouldBlock);
    wake.Signal();
    EXPECT_EQ(WaitAny(items, 2, 5000), 1);
    EXPECT_TRUE(items[1].readable);
    EXPECT_FALSE(items[0].readable);
    // A signal lasts until it is drained; afterwards even a zero-length wait finds nothing.
    wake.Drain();
    EXPECT_FALSE(wake.WaitSignalled(0));
    SocketClose(pair[0]);
    SocketClose(pair[1]);

    Socket listener = TcpListen("127.0.0.1", 0, 1, &err);
    ASSERT_NE(listener, kInvalidSocket);
    Socket client = TcpSocket(&err);
    ASSERT_EQ(SetNonBlocking(client, true), 0);
    uint32_t loopback = 0;
    ASSERT_TRUE(ResolveHostIPv4("127.0.0.1", &loopback));
    int rc = TcpConnectStart(client, loopback, SocketLocalPort(listener));
    // A loopback connect may finish at once or still be pending; both are accepted.
    EXPECT_TRUE(rc == 0 || ClassifyError(rc) == ErrorKind::kInProgress) << rc;
    WaitItem connect = WaitItem::OnSocket(client, false, true);
    // The result counts ready items and is not an index: the single item here has index 0.
    // Writable means the attempt has ended, and TcpConnectResult then tells whether it succeeded.
    EXPECT_EQ(WaitAny(&connect, 1, 5000), 1);
    EXPECT_TRUE(connect.writable);
    EXPECT_EQ(TcpConnectResult(client), 0);
    SocketClose(client);
    SocketClose(listener);
}

TEST(WindowsPrintDevice, LptNamesAreThePrinterPorts) {
    EXPECT_EQ(ResolvePrinterName("LPT1:"), "\\\\.\\LPT1");
    EXPECT_EQ(ResolvePrinterName("lpt2"), "\\\\.\\LPT2");
    EXPECT_EQ(ResolvePrinterName("screen.prn"), "screen.prn");
    EXPECT_EQ(ResolvePrinterName("LPT10:"), "LPT10:");
}
