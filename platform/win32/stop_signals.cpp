// Ctrl+C, Ctrl+Break and the console window's close, turned into an event that the main loop
// waits for. The handler runs on a thread of its own, so it only sets the event.
#include "platform/stop_signals.h"

#include <atomic>

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

std::atomic<HANDLE> g_stopEvent{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
    HANDLE event = g_stopEvent.load();
    if (event == nullptr) return FALSE;
    SetEvent(event);
    // The close of the console ends the process once this returns: give the main loop its
    // time to shut down first.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(5000);
    return TRUE;
}

HANDLE EventOf(std::intptr_t fd) {
    return reinterpret_cast<HANDLE>(fd);
}

}  // namespace

StopSignals::StopSignals() : fd_(0) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return;
    g_stopEvent.store(event);
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
        g_stopEvent.store(nullptr);
        CloseHandle(event);
        return;
    }
    fd_ = reinterpret_cast<std::intptr_t>(event);
}

StopSignals::~StopSignals() {
    if (fd_ == 0) return;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_stopEvent.store(nullptr);
    CloseHandle(EventOf(fd_));
}

bool StopSignals::ok() const {
    return fd_ != 0;
}

bool StopSignals::Wait(int timeoutMs) {
    if (fd_ == 0) return false;
    DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(EventOf(fd_), wait) == WAIT_OBJECT_0;
}

}  // namespace platform
