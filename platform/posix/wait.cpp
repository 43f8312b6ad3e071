#include "platform/poll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {

int Poll(PollItem* items, int count, int timeoutMs) {
    pollfd fds[16];
    std::vector<pollfd> many;
    pollfd* p = fds;
    if (count > 16) {
        many.resize(static_cast<size_t>(count));
        p = many.data();
    }
    for (int i = 0; i < count; ++i) {
        p[i].fd = items[i].fd;
        p[i].events = static_cast<short>((items[i].wantRead ? POLLIN : 0) |
                                         (items[i].wantWrite ? POLLOUT : 0));
        p[i].revents = 0;
    }
    int rc = ::poll(p, static_cast<nfds_t>(count), timeoutMs);
    if (rc < 0 && errno == EINTR) rc = 0;
    for (int i = 0; i < count; ++i) {
        short r = rc > 0 ? p[i].revents : 0;
        items[i].failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        items[i].readable = (r & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
        items[i].writable = (r & (POLLOUT | POLLERR | POLLHUP)) != 0;
    }
    return rc;
}

bool WaitReadable(int fd, int timeoutMs) {
    PollItem item;
    item.fd = fd;
    item.wantRead = true;
    return Poll(&item, 1, timeoutMs) > 0 && item.readable;
}

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeFd::~WakeFd() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeFd::Signal() {
    uint64_t one = 1;
    ssize_t n = ::write(fd_, &one, sizeof one);
    (void)n;  // a full counter means a wake-up is already pending
}

void WakeFd::Drain() {
    uint64_t v;
    while (::read(fd_, &v, sizeof v) > 0) {
    }
}

}  // namespace platform
