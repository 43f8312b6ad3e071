// Serial devices on termios, in raw mode, and pseudo-terminals for simulators and tests.
#pragma once
#include <string>
#include <vector>

namespace platform {

enum class Parity { kNone = 0, kEven = 1, kOdd = 2, kSpace = 3, kMark = 4 };

struct SerialLine {
    int baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::kEven;
    int stopBits = 1;
    bool ctsFlow = false;  // output paced by CTS (the driver then drives RTS for input)
    bool xonXoff = false;  // XON/XOFF flow control in both directions
};

enum class Access { kRead, kWrite, kReadWrite };

// "COMn:" (or "COMn") names the device in the environment variable COMn when set, else
// /dev/ttyS<n-1>. A name beginning with "/" is a device path, kept exactly as given. Anything
// else is returned unchanged (and will fail to open).
std::string ResolvePortName(const std::string& name);

// Opens the device non-blocking in raw mode with the given line. Returns the descriptor, or -1
// with *err set. Missing modem-control support (a pseudo-terminal) is not an error.
int SerialOpen(const std::string& path, const SerialLine& line, int* err);
// Applies line settings; 0 or errno. Any baud rate is set exactly; EINVAL when the driver
// cannot make it.
int SerialConfigure(int fd, const SerialLine& line);
// Reads the line settings back from the device; 0 or errno.
int SerialGetLine(int fd, SerialLine* line);
// Opens an existing device non-blocking in raw mode, keeping its line settings. Returns the
// descriptor, or -1 with *err set (ENOTTY for something that is not a terminal).
int SerialOpenKeepLine(const std::string& path, Access access, int* err);
void SerialSetDtr(int fd, bool on);
// Claims the device for this descriptor alone (an advisory lock that other users of the
// device, serial programs among them, honour). False when someone else holds it.
bool SerialLockExclusive(int fd);
void SerialSetRts(int fd, bool on);
// Lets the driver toggle RTS around each transmission (RS-485). False when unsupported.
bool SerialEnableRs485(int fd);
// Returns bytes read (0 when nothing is waiting), or -1 with *err set.
long SerialRead(int fd, void* buf, size_t len, int* err);
// Returns bytes written (0 when the driver's buffer is full), or -1 with *err set.
long SerialWrite(int fd, const void* buf, size_t len, int* err);
// Waits until the driver has sent everything written; false when the driver cannot tell.
bool SerialDrain(int fd);
void SerialFlush(int fd);
void SerialClose(int fd);
// Closes and reports the failure: 0 or errno.
int SerialCloseChecked(int fd);

// Microseconds one character takes on the line (start, data, parity and stop bits).
int CharTimeMicros(const SerialLine& line);

// A pseudo-terminal: the master side for the simulator, the slave path for clients. The slave
// stays open here too, so the master never sees a hang-up while clients come and go.
struct Pty {
    int master = -1;
    int slaveKeep = -1;
    std::string slavePath;
};
bool PtyOpen(Pty* pty, int* err);
void PtyClose(Pty* pty);

// Serial devices that exist: ttyS ports with a real UART, USB, ACM, AMA and rfcomm devices,
// and every COMn set in the environment (as "COMn").
std::vector<std::string> ListSerialPorts();

}  // namespace platform
