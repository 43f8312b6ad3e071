// The one wait of every stream thread: for a socket or a serial device to have data (or room),
// or for a wake-up from another thread, with a timeout.
#pragma once
#include <memory>

#include "platform/handles.h"

namespace platform {

class WakeUp;

struct WaitItem {
    enum class Kind { kNone, kSocket, kSerial, kWake };

    static WaitItem OnSocket(Socket s, bool read, bool write = false);
    static WaitItem OnSerial(SerialHandle h, bool read, bool write = false);
    static WaitItem OnWake(const WakeUp& wake);

    Kind kind = Kind::kNone;  // kNone items are skipped (never ready)
    Socket socket = kInvalidSocket;
    SerialHandle serial = kInvalidSerial;
    const WakeUp* wake = nullptr;
    bool wantRead = false;
    bool wantWrite = false;
    // Filled by WaitAny:
    bool readable = false;  // data, end of stream or error: a read will not block
    bool writable = false;
    bool failed = false;  // error or hang-up reported on the socket or device
};

// Waits until one of the items is ready. Returns the number of ready items, 0 on timeout, -1 on
// error. A negative timeout waits forever.
int WaitAny(WaitItem* items, int count, int timeoutMs);

// Convenience: waits until the socket or device is readable. True when readable (or closed or
// failed).
bool WaitReadable(Socket s, int timeoutMs);
bool WaitReadable(SerialHandle h, int timeoutMs);

// A wake-up that a thread waits on beside its port or socket and that another thread signals
// (queued data to send, a stop request). It stays signalled until drained.
class WakeUp {
  public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;
    bool ok() const;
    void Signal();
    // Clears pending signals.
    void Drain();
    // Waits up to timeoutMs (negative: forever) without draining; true when signalled.
    bool WaitSignalled(int timeoutMs) const;

    struct Native;
    Native* native() const { return native_.get(); }

  private:
    std::unique_ptr<Native> native_;
};

}  // namespace platform
