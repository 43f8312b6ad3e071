/*
 * Waits on a mixed list of sockets, serial devices and wake-ups with a single poll call, and
 * builds the wake-up on an eventfd. WaitAny turns each item into a pollfd, polls, then writes the
 * results back into the same items. A signalled wake-up stays readable until Drain empties it, so
 * waits on it return at once until then.
 */
#include "platform/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/posix/descriptor.h"

namespace platform {

struct WakeUp::Native {
    int fd = -1;
};

namespace {

int DescriptorOf(const WaitItem& item) {
    switch (item.kind) {
        case WaitItem::Kind::kSocket:
            return posix::Fd(item.socket);
        case WaitItem::Kind::kSerial:
            return posix::Fd(item.serial);
        case WaitItem::Kind::kWake:
            return item.wake ? item.wake->native()->fd : -1;
        case WaitItem::Kind::kNone:
            break;
    }
    return -1;  // poll skips negative descriptors
}

}  // namespace

int WaitAny(WaitItem* items, int count, int timeoutMs) {
    pollfd fds[16];
    std::vector<pollfd> many;
    pollfd* p = fds;
    // Up to 16 items fit the stack array; a longer list moves to the vector.
    if (count > 16) {
        many.resize(static_cast<size_t>(count));
        p = many.data();
    }
    for (int i = 0; i < count; ++i) {
        p[i].fd = DescriptorOf(items[i]);
        p[i].events = static_cast<short>((items[i].wantRead ? POLLIN : 0) |
                                         (items[i].wantWrite ? POLLOUT : 0));
        p[i].revents = 0;
    }
    int rc = ::poll(p, static_cast<nfds_t>(count), timeoutMs);
    // A signal handler's interruption is reported as a timeout, so 0 can come back before
    // timeoutMs has passed.
    if (rc < 0 && errno == EINTR) rc = 0;
    for (int i = 0; i < count; ++i) {
        short r = rc > 0 ? p[i].revents : 0;
        items[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // Errors and hang-ups also count as readable, so a caller waiting only to read still
        // wakes.
        items[i].readable = (r & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
        items[i].writable = (r & (POLLOUT | POLLERR | POLLHUP)) != 0;
    }
    return rc;
}

WakeUp::WakeUp() : native_(new Native) {
    native_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

WakeUp::~WakeUp() {
    if (native_->fd >= 0) ::close(native_->fd);
}

bool WakeUp::ok() const {
    return native_->fd >= 0;
}

void WakeUp::Signal() {
    uint64_t one = 1;
    ssize_t n = ::write(native_->fd, &one, sizeof one);
    (void)n;  // a full counter means a wake-up is already pending
}

void WakeUp::Drain() {
    uint64_t v;
    // The first read takes the whole count and resets it to zero; the next fails because the
    // descriptor is non-blocking, which ends the loop.
    while (::read(native_->fd, &v, sizeof v) > 0) {
    }
}

bool WakeUp::WaitSignalled(int timeoutMs) const {
    WaitItem item = WaitItem::OnWake(*this);
    return WaitAny(&item, 1, timeoutMs) > 0 && item.readable;
}

}  // namespace platform
