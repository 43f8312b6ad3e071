// Waiting on descriptors (sockets, serial ports, wake-ups) with a timeout.
#pragma once

namespace platform {

struct PollItem {
    int fd = -1;
    bool wantRead = false;
    bool wantWrite = false;
    // Filled by Poll:
    bool readable = false;  // data, end of stream or error: a read will not block
    bool writable = false;
    bool failed = false;  // error or hang-up reported on the descriptor
};

// Returns the number of ready items, 0 on timeout, -1 on error. A negative timeout waits forever.
int Poll(PollItem* items, int count, int timeoutMs);

// Convenience: waits until fd is readable. True when readable (or closed / failed).
bool WaitReadable(int fd, int timeoutMs);

// A descriptor that a thread can wait on beside its port or socket and that another thread
// signals to wake it (queued data to send, a stop request).
class WakeFd {
  public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void Signal();
    // Clears pending signals.
    void Drain();

  private:
    int fd_;
};

}  // namespace platform
