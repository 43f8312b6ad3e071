#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

int SerialOpenDevice(const std::string& path, int* err) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = errno;
        return -1;
    }
    if (!isatty(fd)) {
        if (err) *err = ENOTTY;
        ::close(fd);
        return -1;
    }
    if (ioctl(fd, TIOCEXCL) < 0) {
        // Exclusive use is a safeguard, not a requirement (a pty may refuse it).
    }
    return fd;
}

void SystemErrorText(int err, char* out, size_t size) {
    if (size == 0) return;
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    std::snprintf(out, size, "%s", text ? text : "Unknown error");
}

}  // namespace platform
