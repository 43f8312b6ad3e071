// SIGINT and SIGTERM as a readable descriptor, so that a program waits for them in its poll
// loop instead of in a handler.
#pragma once

namespace platform {

class StopSignals {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread (threads started later inherit the mask)
    // and ignores SIGPIPE. Create it before any thread starts.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Readable once a stop signal is pending.
    int fd() const { return fd_; }
    // Waits up to timeoutMs (negative: forever); true when a stop signal arrived.
    bool Wait(int timeoutMs);

  private:
    int fd_;
};

}  // namespace platform
