#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

StopSignals::StopSignals() : fd_(-1) {
    signal(SIGPIPE, SIG_IGN);
    // A shell starts background jobs with SIGINT ignored; an ignored signal is discarded
    // before it could be read, so the default disposition comes back first.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

bool StopSignals::ok() const {
    return fd_ >= 0;
}

bool StopSignals::Wait(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{static_cast<int>(fd_), POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    signalfd_siginfo info;
    return ::read(static_cast<int>(fd_), &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

}  // namespace platform
