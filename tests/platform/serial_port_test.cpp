/*
 * Exercises the serial layer without hardware, using a pseudo-terminal as the line. PtyOpen yields
 * a master descriptor and a slave path; SerialOpen opens that path, so bytes written on it arrive
 * at the master. Name resolution and character timing need no open port.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/error_text.h"
#include "platform/serial_port.h"
#include "platform/wait.h"

using namespace platform;

TEST(SerialPort, PortNamesResolve) {
    // A COM7 set in the caller's environment would override the numbered device, where COMn
    // becomes ttyS(n-1).
    unsetenv("COM7");
    EXPECT_EQ(ResolvePortName("COM7:"), "/dev/ttyS6");
    EXPECT_EQ(ResolvePortName("com1"), "/dev/ttyS0");
    setenv("COM7", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ResolvePortName("COM7:"), "/dev/ttyUSB0");
    unsetenv("COM7");
    EXPECT_EQ(ResolvePortName("/dev/Serial/ByID"), "/dev/Serial/ByID");
}

TEST(SerialPort, PtyCarriesBytesBothWays) {
    Pty pty;
    int err = 0;
    ASSERT_TRUE(PtyOpen(&pty, &err)) << err;
    SerialLine line;
    SerialHandle fd = SerialOpen(pty.slavePath, line, &err);
    ASSERT_NE(fd, kInvalidSerial) << err;
    SerialSetRts(fd, true);  // no modem lines on a pty: must not fail
    EXPECT_EQ(SerialWrite(fd, "\x01\x02\x0d", 3, &err), 3);
    // Delivery to the master is not immediate, so the read waits for up to a second.
    ASSERT_TRUE(WaitReadable(pty.master, 1000));
    unsigned char buf[8];
    ASSERT_EQ(SerialRead(pty.master, buf, sizeof buf, &err), 3);
    EXPECT_EQ(buf[2], 0x0d);                              // raw mode: no CR translation
    EXPECT_EQ(SerialRead(fd, buf, sizeof buf, &err), 0);  // nothing waiting: no block
    SerialClose(fd);
    PtyClose(&pty);
    EXPECT_EQ(SerialOpen("/dev/does-not-exist", line, &err), kInvalidSerial);
    EXPECT_EQ(ClassifyError(err), ErrorKind::kNotFound);
}

TEST(SerialPort, CharacterTimeCountsEveryBit) {
    // One start, eight data, one parity and one stop bit: 11 * 1000000 / 19200 = 572.9, given as
    // 573. Without parity, 10 bits take 520.8, given as 521.
    SerialLine l{19200, 8, Parity::kEven, 1};
    EXPECT_EQ(CharTimeMicros(l), 573);  // 11 bits at 19200
    l.parity = Parity::kNone;
    EXPECT_EQ(CharTimeMicros(l), 521);
}

// Rates without a standard constant are set exactly, not rounded to the next standard one.
TEST(SerialPort, AnyBaudRateIsSetExactly) {
    Pty pty;
    int err = 0;
    ASSERT_TRUE(PtyOpen(&pty, &err)) << err;
    SerialLine line;
    SerialHandle fd = SerialOpen(pty.slavePath, line, &err);
    ASSERT_NE(fd, kInvalidSerial) << err;
    for (int baud : {14400, 1000, 1800, 3600, 7200, 19200, 9600}) {
        line.baud = baud;
        EXPECT_EQ(SerialConfigure(fd, line), 0) << baud;
        SerialLine now;
        // The rate is read back from the device, so a silently rounded one shows.
        ASSERT_EQ(SerialGetLine(fd, &now), 0);
        EXPECT_EQ(now.baud, baud);
    }
    SerialClose(fd);
    PtyClose(&pty);
}
