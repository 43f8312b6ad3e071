#include "platform/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/poll.h"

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
    if (fd_ >= 0) ::close(fd_);
}

bool StopSignals::Wait(int timeoutMs) {
    if (fd_ < 0) return false;
    if (!WaitReadable(fd_, timeoutMs)) return false;
    signalfd_siginfo info;
    return ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

}  // namespace platform
