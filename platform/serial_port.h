// Serial devices in raw mode, and pseudo-terminals for simulators and tests. Errors are
// system error codes (error_text.h).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/handles.h"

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

// "COMn:" (or "COMn") names the serial port n: on this system the device in the environment
// variable COMn when set, else the system's own device for port n. A device path
// (IsDevicePath) is kept exactly as given. Anything else is returned unchanged (and will fail
// to open).
std::string ResolvePortName(const std::string& name);
// The n of "COMn" or "COMn:" (any case), 0 for any other name.
int ComPortNumber(const std::string& name);
// True when the name is written as the system's path of a device ("/dev/ttyUSB0" on Linux,
// "\\.\COM12" on Windows) rather than as "COMn".
bool IsDevicePath(const std::string& name);

// Opens the device non-blocking in raw mode with the given line. Returns the handle, or
// kInvalidSerial with *err set. Missing modem-control support (a pseudo-terminal) is not an
// error.
SerialHandle SerialOpen(const std::string& path, const SerialLine& line, int* err);
// Applies line settings; 0 or an error. Any baud rate is set exactly; an error of kind
// kInvalidArgument when the driver cannot make it.
int SerialConfigure(SerialHandle h, const SerialLine& line);
// Reads the line settings back from the device; 0 or an error.
int SerialGetLine(SerialHandle h, SerialLine* line);
// Opens an existing device non-blocking in raw mode, keeping its line settings. Returns the
// handle, or kInvalidSerial with *err set (kind kNotTerminal for something that is not a
// serial device).
SerialHandle SerialOpenKeepLine(const std::string& path, Access access, int* err);
void SerialSetDtr(SerialHandle h, bool on);
// Claims the device for this handle alone (where the system shares devices, an advisory lock
// that other users of the device, serial programs among them, honour). False when someone
// else holds it.
bool SerialLockExclusive(SerialHandle h);
// True when a failed open's error means that another program holds the device (a port
// opened exclusively elsewhere), as opposed to one that is missing or forbidden.
bool SerialHeldElsewhere(int openError);
void SerialSetRts(SerialHandle h, bool on);
// Lets the driver toggle RTS around each transmission (RS-485). False when unsupported.
bool SerialEnableRs485(SerialHandle h);
// Returns bytes read (0 when nothing is waiting), or -1 with *err set.
long SerialRead(SerialHandle h, void* buf, size_t len, int* err);
// Returns bytes written (0 when the driver's buffer is full), or -1 with *err set.
long SerialWrite(SerialHandle h, const void* buf, size_t len, int* err);
void SerialFlush(SerialHandle h);
void SerialClose(SerialHandle h);
// Closes and reports the failure: 0 or an error.
int SerialCloseChecked(SerialHandle h);

// Microseconds one character takes on the line (start, data, parity and stop bits).
int CharTimeMicros(const SerialLine& line);

// A pseudo-terminal: the master side for the simulator, the slave path for clients. The slave
// stays open here too, so the master never sees a hang-up while clients come and go. Systems
// without pseudo-terminals fail PtyOpen.
struct Pty {
    SerialHandle master = kInvalidSerial;
    SerialHandle slaveKeep = kInvalidSerial;
    std::string slavePath;
};
bool PtyOpen(Pty* pty, int* err);
void PtyClose(Pty* pty);

// Serial devices that exist: on Linux ttyS ports with a real UART, USB, ACM, AMA and rfcomm
// devices, and every COMn set in the environment (as "COMn"); on Windows the COM ports.
std::vector<std::string> ListSerialPorts();

}  // namespace platform
