// Exact baud rates through the kernel's termios2 interface (BOTHER), apart from serial_port.cpp
// because its header cannot be included together with <termios.h>.
#include "platform/posix/serial_baud.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform {

int SerialSetExactBaud(int fd, int baud) {
    if (baud <= 0) return EINVAL;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) < 0) return errno;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &t) < 0) return errno;
    // A driver that cannot make the rate stores the one it made: that is a refusal too.
    termios2 now{};
    if (ioctl(fd, TCGETS2, &now) < 0) return errno;
    return now.c_ospeed == static_cast<speed_t>(baud) ? 0 : EINVAL;
}

int SerialExactBaud(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) < 0) return 0;
    return static_cast<int>(t.c_ospeed);
}

}  // namespace platform
