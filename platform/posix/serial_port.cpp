/*
 * Opens, configures, reads and writes serial lines, makes pseudo-terminal pairs and lists the
 * available ports. SerialOpen applies a whole SerialLine through SerialConfigure, while
 * SerialOpenKeepLine only switches the device to raw bytes; both return a non-blocking handle for
 * the read, write and modem line calls, which the caller closes. Framing goes through termios
 * first and the exact rate follows through serial_baud.h. The settings live in the device, and
 * SerialGetLine reads them back from there.
 */
#include "platform/serial_port.h"

#include "platform/posix/serial_baud.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/posix/descriptor.h"

// POSIX leaves it to the program to declare this variable; ListSerialPorts walks it.
extern char** environ;

namespace platform {

bool IsDevicePath(const std::string& name) {
    return !name.empty() && name[0] == '/';
}

// A COM number is looked up in the environment first, so COM3=/dev/ttyUSB0 redirects COM3. When
// the variable is unset or empty, numbering shifts by one: 3 gives /dev/ttyS2. Other names pass
// through unchanged.
std::string ResolvePortName(const std::string& name) {
    if (IsDevicePath(name)) return name;
    if (const int n = ComPortNumber(name); n >= 1) {
        std::string var = "COM" + std::to_string(n);
        if (const char* p = std::getenv(var.c_str()); p && *p) return p;
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    return name;
}

// Picks the first table rate that is not below baud, so the table must stay in ascending order:
// 14400 gives B19200 and 1000 gives B1200. Above the table the result is B921600.
static speed_t BaudConstant(int baud) {
    static const struct {
        int rate;
        speed_t code;
    } kRates[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                  {150, B150},       {200, B200},       {300, B300},       {600, B600},
                  {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                  {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& r : kRates)
        if (baud <= r.rate) return r.code;
    return B921600;
}

// False also when the name cannot be read or does not fit the buffer, so SerialConfigure then
// reports its original error.
static bool IsPseudoTerminal(int fd) {
    char name[64];
    return ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
}

// Returns 0 or an errno value. A failure of the rate step comes after the framing has been
// applied, so the device may be left with new framing and an error result.
int SerialConfigure(SerialHandle handle, const SerialLine& line) {
    const int fd = posix::Fd(handle);
    termios t{};
    if (tcgetattr(fd, &t) < 0) return errno;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // The switches below only set bits, so the old ones must go first. CS5 is 0 on Linux: without
    // clearing CSIZE, a port at 8 data bits would stay at 8 when 5 were asked for.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    switch (line.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    switch (line.parity) {
        case Parity::kNone:
            break;
        case Parity::kEven:
            t.c_cflag |= PARENB;
            break;
        case Parity::kOdd:
            t.c_cflag |= PARENB | PARODD;
            break;
#ifdef CMSPAR
        case Parity::kSpace:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        case Parity::kMark:
            // Mark and space are sticky parity: CMSPAR fixes the parity bit, and PARODD selects 1
            // (mark) rather than 0 (space).
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
#else
        default:
            t.c_cflag |= PARENB;
            break;
#endif
    }
    if (line.stopBits >= 2) t.c_cflag |= CSTOPB;
    if (line.parity != Parity::kNone) t.c_iflag |= INPCK;
    if (line.ctsFlow) t.c_cflag |= CRTSCTS;
    if (line.xonXoff) t.c_iflag |= IXON | IXOFF;
    // With both at zero a read returns what has arrived, or 0 at once, and does not wait.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // The framing goes in with the nearest standard rate; the exact rate follows through
    // termios2, so that rates such as 14400 or 1000 are set as asked, or refused.
    speed_t s = BaudConstant(line.baud);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    // The exact rate must come last, because tcsetattr would put the rounded one back. For 14400
    // the port gets B19200 here, then 14400; SerialSetExactBaud rereads the settings and changes
    // only the speed, so the framing survives.
    if (tcsetattr(fd, TCSANOW, &t) == 0) return SerialSetExactBaud(fd, line.baud);
    int err = errno;
    // A pseudo-terminal always carries 8 bits without parity and refuses a request in which
    // only those differ: with the framing bits it keeps, the rest is applied or already so.
    termios now{};
    if (err == EINVAL && IsPseudoTerminal(fd) && tcgetattr(fd, &now) == 0) {
        const tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS
#ifdef CMSPAR
                                  | CMSPAR
#endif
            ;
        // Takes the framing bits from the pseudo-terminal and everything else from the request,
        // then tries once more.
        t.c_cflag = (t.c_cflag & ~kFraming) | (now.c_cflag & kFraming);
        if (tcsetattr(fd, TCSANOW, &t) == 0) return SerialSetExactBaud(fd, line.baud);
        err = errno;
        if (err == EINVAL) return SerialSetExactBaud(fd, line.baud);  // only the rate is left
    }
    return err;
}

// Matches codes exactly, without rounding; a code outside the table is reported as 9600.
static int BaudFromConstant(speed_t s) {
    static const struct {
        speed_t code;
        int rate;
    } kRates[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                  {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                  {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                  {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& r : kRates)
        if (r.code == s) return r.rate;
    return 9600;
}

// Fills line from the device and returns 0, or returns an errno value and leaves line untouched.
int SerialGetLine(SerialHandle handle, SerialLine* line) {
    const int fd = posix::Fd(handle);
    termios t{};
    if (tcgetattr(fd, &t) < 0) return errno;
    const int exact = SerialExactBaud(fd);
    // The termios2 rate is preferred because a rate such as 14400 has no code in the table; the
    // table serves only when that read gives nothing.
    line->baud = exact > 0 ? exact : BaudFromConstant(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            line->dataBits = 5;
            break;
        case CS6:
            line->dataBits = 6;
            break;
        case CS7:
            line->dataBits = 7;
            break;
        default:
            line->dataBits = 8;
            break;
    }
    line->parity = Parity::kNone;
    if (t.c_cflag & PARENB) {
        bool odd = (t.c_cflag & PARODD) != 0;
        line->parity = odd ? Parity::kOdd : Parity::kEven;
#ifdef CMSPAR
        if (t.c_cflag & CMSPAR) line->parity = odd ? Parity::kMark : Parity::kSpace;
#endif
    }
    line->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    line->ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    line->xonXoff = (t.c_iflag & IXON) != 0;
    return 0;
}

// Leaves IXON, IXOFF and CRTSCTS alone too, so flow control stays as the device had it. err may be
// null; it is written only on failure.
SerialHandle SerialOpenKeepLine(const std::string& path, Access access, int* err) {
    int mode = access == Access::kRead ? O_RDONLY : access == Access::kWrite ? O_WRONLY : O_RDWR;
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for carrier.
    int fd = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return kInvalidSerial;
    }
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) < 0) {
        if (err) *err = ENOTTY;
        ::close(fd);
        return kInvalidSerial;
    }
    // Raw bytes both ways; speed, character size and parity stay as the device had them.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) < 0) {
        // Saved before the close, which may change errno.
        if (err) *err = errno;
        ::close(fd);
        return kInvalidSerial;
    }
    return posix::ToSerial(fd);
}

// The lock is advisory: it stops only programs that also use flock. It does not wait, and it goes
// when the last descriptor of this open file is closed. False can mean a holder or another
// failure.
bool SerialLockExclusive(SerialHandle handle) {
    const int fd = posix::Fd(handle);
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// EBUSY: the device was opened with TIOCEXCL by its holder.
bool SerialHeldElsewhere(int openError) {
    return openError == EBUSY;
}

// TIOCMBIS and TIOCMBIC change only the bits in the mask, so RTS keeps its state.
void SerialSetDtr(SerialHandle handle, bool on) {
    const int fd = posix::Fd(handle);
    int bit = TIOCM_DTR;
    (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);  // a pty has no modem lines
}

SerialHandle SerialOpen(const std::string& path, const SerialLine& line, int* err) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return kInvalidSerial;
    }
    if (!isatty(fd)) {
        if (err) *err = ENOTTY;
        ::close(fd);
        return kInvalidSerial;
    }
    // On failure the descriptor is closed here, so the caller never owns a half-configured port.
    int rc = SerialConfigure(posix::ToSerial(fd), line);
    if (rc != 0) {
        if (err) *err = rc;
        ::close(fd);
        return kInvalidSerial;
    }
    // Drops bytes that came in before or during the change of settings, as they may have been
    // framed wrongly.
    tcflush(fd, TCIOFLUSH);
    return posix::ToSerial(fd);
}

void SerialSetRts(SerialHandle handle, bool on) {
    const int fd = posix::Fd(handle);
    int bit = TIOCM_RTS;
    (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);  // a pty has no modem lines
}

bool SerialEnableRs485(SerialHandle handle) {
    const int fd = posix::Fd(handle);
    serial_rs485 rs{};
    // Reads the driver's settings first so that its other fields, such as the delays, are kept. A
    // driver without RS-485 support fails here and the result is false.
    if (ioctl(fd, TIOCGRS485, &rs) < 0) return false;
    // RTS is on while sending and off afterwards, which lets the driver switch the transceiver's
    // direction.
    rs.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.flags &= ~static_cast<unsigned>(SER_RS485_RTS_AFTER_SEND);
    return ioctl(fd, TIOCSRS485, &rs) == 0;
}

// Returns the bytes read, 0 when nothing is waiting, or -1 with the code in err. err is not
// touched otherwise.
long SerialRead(SerialHandle handle, void* buf, size_t len, int* err) {
    const int fd = posix::Fd(handle);
    ssize_t n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (err) *err = errno;
    }
    return static_cast<long>(n);
}

// May accept fewer bytes than len, or 0 when the output buffer is full; the caller has to offer
// the rest again.
long SerialWrite(SerialHandle handle, const void* buf, size_t len, int* err) {
    const int fd = posix::Fd(handle);
    ssize_t n;
    do {
        n = ::write(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (err) *err = errno;
    }
    return static_cast<long>(n);
}

void SerialFlush(SerialHandle handle) {
    const int fd = posix::Fd(handle);
    // Discards unread input and unsent output; it does not wait for output to be sent.
    tcflush(fd, TCIOFLUSH);
}

void SerialClose(SerialHandle handle) {
    const int fd = posix::Fd(handle);
    if (fd >= 0) ::close(fd);
}

int SerialCloseChecked(SerialHandle handle) {
    const int fd = posix::Fd(handle);
    if (fd < 0) return EBADF;
    // Not repeated on EINTR: Linux has already released the descriptor, and its number may belong
    // to another file by then.
    return ::close(fd) == 0 ? 0 : errno;
}

// The caller gets both ends and frees them with PtyClose. The slave is kept open because on Linux
// reads from the master fail with EIO once no slave is open.
bool PtyOpen(Pty* pty, int* err) {
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) < 0 || unlockpt(m) < 0) {
        if (err) *err = errno;
        if (m >= 0) ::close(m);
        return false;
    }
    const char* name = ptsname(m);
    if (!name) {
        if (err) *err = errno;
        ::close(m);
        return false;
    }
    // Copied at once, as ptsname returns a static buffer that a later call overwrites.
    std::string path = name;
    int s = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        if (err) *err = errno;
        ::close(m);
        return false;
    }
    termios t{};
    // Raw mode from the start, so that bytes are not echoed or translated before a program opens
    // the slave and configures it.
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    // Only the master becomes non-blocking; slaveKeep is just held.
    int flags = fcntl(m, F_GETFL, 0);
    fcntl(m, F_SETFL, flags | O_NONBLOCK);
    pty->master = posix::ToSerial(m);
    pty->slaveKeep = posix::ToSerial(s);
    pty->slavePath = path;
    return true;
}

void PtyClose(Pty* pty) {
    SerialClose(pty->master);
    SerialClose(pty->slaveKeep);
    // Forgets the numbers, since the system may soon give them to other files.
    pty->master = pty->slaveKeep = kInvalidSerial;
}

// The kernel lists ttyS entries for ports that have no hardware; those have type 0. A missing or
// unreadable type file counts as no port.
static bool HasRealUart(const std::filesystem::path& dir) {
    std::ifstream typeFile(dir / "type");
    int type = 0;
    return (typeFile >> type) && type != 0;
}

// Device paths come first, then the COM names set in the environment, which ResolvePortName can
// turn into paths.
std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> out;
    namespace fs = std::filesystem;
    std::error_code ec;
    // With ec, a missing directory gives an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
        std::string name = entry.path().filename().string();
        bool wanted = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
                      name.rfind("ttyAMA", 0) == 0 || name.rfind("rfcomm", 0) == 0 ||
                      (name.rfind("ttyS", 0) == 0 && HasRealUart(entry.path()));
        if (wanted && fs::exists(entry.path() / "device", ec)) out.push_back("/dev/" + name);
    }
    std::sort(out.begin(), out.end());
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* s = *e;
        if (std::strncmp(s, "COM", 3) != 0) continue;
        const char* eq = std::strchr(s, '=');
        // Needs a number and a value: COM3=/dev/ttyUSB0 adds "COM3", while "COM=x" and "COM3=" are
        // skipped. The digit test below drops names such as COMSPEC.
        if (!eq || eq == s + 3 || eq[1] == '\0') continue;
        bool digits = std::all_of(s + 3, eq, [](char c) { return c >= '0' && c <= '9'; });
        if (digits) env.emplace_back(s, eq);
    }
    std::sort(env.begin(), env.end(), [](const std::string& a, const std::string& b) {
        // Compares by number, so COM2 comes before COM10, which a text sort would reverse.
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    });
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

}  // namespace platform
