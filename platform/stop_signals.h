// The requests to stop the process (SIGINT and SIGTERM, Ctrl+C and console close on Windows),
// waited for in the program's main loop instead of handled in a handler.
#pragma once
#include <cstdint>

namespace platform {

class StopSignals {
  public:
    // Takes the stop requests over (on POSIX: blocks SIGINT and SIGTERM in the calling thread,
    // which threads started later inherit, and ignores SIGPIPE). Create it before any thread
    // starts.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const;
    // Waits up to timeoutMs (negative: forever); true when a stop signal arrived.
    bool Wait(int timeoutMs);

  private:
    std::intptr_t fd_;  // the signal descriptor, or the stop event's handle
};

}  // namespace platform
