// What a SerialHandle points to on Windows: the COM port's handle, opened for overlapped I/O,
// with one event per kind of operation so that a read, a write and a wait for received
// characters can be outstanding at the same time.
#pragma once
#include "platform/handles.h"
#include "platform/win32/windows_headers.h"

namespace platform {

struct SerialDevice {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    // The wait for EV_RXCHAR (WaitAny); pending between arming and disarming only.
    HANDLE commEvent = nullptr;
    OVERLAPPED commOverlapped{};
    DWORD commMask = 0;
    bool commPending = false;
};

inline SerialDevice* DeviceOf(SerialHandle h) {
    return h == kInvalidSerial ? nullptr
                               : reinterpret_cast<SerialDevice*>(static_cast<std::intptr_t>(h));
}

inline SerialHandle HandleOf(SerialDevice* d) {
    return static_cast<SerialHandle>(reinterpret_cast<std::intptr_t>(d));
}

}  // namespace platform
