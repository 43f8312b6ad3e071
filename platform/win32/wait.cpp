// The one wait of every stream thread. First a check of every item without waiting (select()
// for sockets, the driver's receive count for COM ports, the wake-up event); when nothing is
// ready, each item is armed to signal an event (WSAEventSelect for sockets, an overlapped
// WaitCommEvent for COM ports), checked once more so that nothing that arrived while arming is
// missed, and the events are waited for together. The arming is undone before returning, and a
// socket goes back to blocking mode unless the program made it non-blocking.
#include "platform/wait.h"

#include <chrono>
#include <vector>

#include "platform/win32/serial_device.h"
#include "platform/win32/socket_state.h"

namespace platform {

struct WakeUp::Native {
    HANDLE event = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

SOCKET NativeSocket(Socket s) {
    return static_cast<SOCKET>(s);
}

void MarkFailed(WaitItem* item) {
    item->failed = item->readable = item->writable = true;
}

// Fills the socket items from one select() without waiting; false when select() fails.
bool CheckSockets(WaitItem* items, int count) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int sockets = 0;
    for (int i = 0; i < count; ++i) {
        if (items[i].kind != WaitItem::Kind::kSocket) continue;
        if (++sockets > FD_SETSIZE) return false;
        SOCKET s = NativeSocket(items[i].socket);
        if (items[i].wantRead) FD_SET(s, &readable);
        if (items[i].wantWrite) FD_SET(s, &writable);
        FD_SET(s, &failed);  // a failed non-blocking connect
    }
    if (sockets == 0) return true;
    timeval now{0, 0};
    if (::select(0, &readable, &writable, &failed, &now) == SOCKET_ERROR) {
        // One closed or foreign socket fails the whole call: find it and report it alone.
        if (sockets == 1) {
            for (int i = 0; i < count; ++i)
                if (items[i].kind == WaitItem::Kind::kSocket) MarkFailed(&items[i]);
            return true;
        }
        for (int i = 0; i < count; ++i) {
            if (items[i].kind == WaitItem::Kind::kSocket && !CheckSockets(&items[i], 1))
                return false;
        }
        return true;
    }
    for (int i = 0; i < count; ++i) {
        if (items[i].kind != WaitItem::Kind::kSocket) continue;
        SOCKET s = NativeSocket(items[i].socket);
        if (FD_ISSET(s, &failed)) {
            MarkFailed(&items[i]);
            continue;
        }
        items[i].readable = items[i].readable || FD_ISSET(s, &readable);
        items[i].writable = items[i].writable || FD_ISSET(s, &writable);
    }
    return true;
}

void CheckSerial(WaitItem* item) {
    SerialDevice* d = DeviceOf(item->serial);
    if (d == nullptr) {
        MarkFailed(item);
        return;
    }
    // A write never blocks for long: the driver sends or times out (serial_port.cpp).
    item->writable = item->wantWrite;
    if (!item->wantRead) return;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(d->port, &errors, &status)) {
        MarkFailed(item);
    } else if (status.cbInQue > 0) {
        item->readable = true;
    }
}

// Every item checked without waiting; the number that are ready, or -1.
int CheckAll(WaitItem* items, int count) {
    for (int i = 0; i < count; ++i)
        items[i].readable = items[i].writable = items[i].failed = false;
    if (!CheckSockets(items, count)) return -1;
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        WaitItem& item = items[i];
        if (item.kind == WaitItem::Kind::kSerial) CheckSerial(&item);
        if (item.kind == WaitItem::Kind::kWake && item.wake != nullptr && item.wake->ok()) {
            item.readable = WaitForSingleObject(item.wake->native()->event, 0) == WAIT_OBJECT_0;
        }
        if (item.readable || item.writable || item.failed) ++ready;
    }
    return ready;
}

// The events that one wait arms, and the undoing of it.
class Armed {
  public:
    Armed(WaitItem* items, int count) : items_(items), count_(count) {}
    ~Armed() { Disarm(); }

    // False when an item could not be armed (it is ready or failed: the next check tells).
    bool Arm() {
        for (int i = 0; i < count_; ++i) {
            WaitItem& item = items_[i];
            switch (item.kind) {
                case WaitItem::Kind::kSocket:
                    if (!ArmSocket(item)) return false;
                    break;
                case WaitItem::Kind::kSerial:
                    if (item.wantRead && !ArmSerial(DeviceOf(item.serial))) return false;
                    break;
                case WaitItem::Kind::kWake:
                    if (item.wake != nullptr && item.wake->ok())
                        handles_.push_back(item.wake->native()->event);
                    break;
                case WaitItem::Kind::kNone:
                    break;
            }
        }
        return true;
    }

    // Waits for any armed event; false when there are more than one wait can take.
    bool Wait(DWORD timeoutMs) {
        if (handles_.empty()) {
            Sleep(timeoutMs == INFINITE ? 1000 : timeoutMs);
            return true;
        }
        if (handles_.size() > MAXIMUM_WAIT_OBJECTS) return false;
        WaitForMultipleObjects(static_cast<DWORD>(handles_.size()), handles_.data(), FALSE,
                               timeoutMs);
        return true;
    }

  private:
    bool ArmSocket(const WaitItem& item) {
        if (socketEvent_ == WSA_INVALID_EVENT) {
            socketEvent_ = WSACreateEvent();
            if (socketEvent_ == WSA_INVALID_EVENT) return false;
            handles_.push_back(socketEvent_);
        }
        long mask = FD_CLOSE;
        if (item.wantRead) mask |= FD_READ | FD_ACCEPT;
        if (item.wantWrite) mask |= FD_WRITE | FD_CONNECT;
        SOCKET s = NativeSocket(item.socket);
        if (WSAEventSelect(s, socketEvent_, mask) != 0) return false;
        sockets_.push_back(s);
        return true;
    }

    bool ArmSerial(SerialDevice* d) {
        if (d == nullptr) return false;
        if (!d->commPending) {
            d->commOverlapped = OVERLAPPED{};
            d->commOverlapped.hEvent = d->commEvent;
            ResetEvent(d->commEvent);
            d->commMask = 0;
            if (WaitCommEvent(d->port, &d->commMask, &d->commOverlapped)) return false;
            if (GetLastError() != ERROR_IO_PENDING) return false;
            d->commPending = true;
        }
        devices_.push_back(d);
        handles_.push_back(d->commEvent);
        return true;
    }

    void Disarm() {
        for (SOCKET s : sockets_) {
            WSAEventSelect(s, nullptr, 0);
            if (!IsNonBlocking(s)) {
                u_long blocking = 0;
                ioctlsocket(s, FIONBIO, &blocking);
            }
        }
        sockets_.clear();
        if (socketEvent_ != WSA_INVALID_EVENT) WSACloseEvent(socketEvent_);
        socketEvent_ = WSA_INVALID_EVENT;
        for (SerialDevice* d : devices_) {
            if (!d->commPending) continue;
            if (!HasOverlappedIoCompleted(&d->commOverlapped))
                CancelIoEx(d->port, &d->commOverlapped);
            DWORD ignored = 0;
            GetOverlappedResult(d->port, &d->commOverlapped, &ignored, TRUE);
            d->commPending = false;
        }
        devices_.clear();
    }

    WaitItem* items_;
    int count_;
    WSAEVENT socketEvent_ = WSA_INVALID_EVENT;
    std::vector<HANDLE> handles_;
    std::vector<SOCKET> sockets_;
    std::vector<SerialDevice*> devices_;
};

}  // namespace

int WaitAny(WaitItem* items, int count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int ready = CheckAll(items, count);
        if (ready != 0) return ready;
        DWORD left = INFINITE;
        if (timeoutMs >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                          .count();
            if (ms <= 0) return 0;
            left = static_cast<DWORD>(ms);
        }
        Armed armed(items, count);
        if (armed.Arm()) {
            ready = CheckAll(items, count);
            if (ready != 0) return ready;
            // Too many items for one wait: look again in short steps.
            if (!armed.Wait(left)) Sleep(left < 10 ? left : 10);
        } else {
            // An item that could not be armed is ready or failed: the next check reports it
            // (the pause keeps a refusal that persists from spinning).
            Sleep(1);
        }
    }
}

WakeUp::WakeUp() : native_(std::make_unique<Native>()) {
    native_->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WakeUp::~WakeUp() {
    if (native_->event != nullptr) CloseHandle(native_->event);
}

bool WakeUp::ok() const {
    return native_->event != nullptr;
}

void WakeUp::Signal() {
    if (ok()) SetEvent(native_->event);
}

void WakeUp::Drain() {
    if (ok()) ResetEvent(native_->event);
}

bool WakeUp::WaitSignalled(int timeoutMs) const {
    if (!ok()) return false;
    DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(native_->event, wait) == WAIT_OBJECT_0;
}

}  // namespace platform
