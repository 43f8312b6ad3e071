#include "platform/serial_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/win32/serial_device.h"

namespace platform {

namespace {

constexpr const char kDevicePrefix[] = "\\\\.\\";

void CloseDevice(SerialDevice* d) {
    if (d->commPending) {
        CancelIoEx(d->port, &d->commOverlapped);
        DWORD ignored = 0;
        GetOverlappedResult(d->port, &d->commOverlapped, &ignored, TRUE);
    }
    for (HANDLE e : {d->readEvent, d->writeEvent, d->commEvent})
        if (e != nullptr) CloseHandle(e);
    delete d;
}

// Reads return at once with what has arrived; writes give up after twice the line time of
// what they carry (a port held back by flow control), returning the part that went out.
void SetTimeouts(HANDLE port, const SerialLine& line) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(2 * CharTimeMicros(line) / 1000 + 1);
    t.WriteTotalTimeoutConstant = 500;
    SetCommTimeouts(port, &t);
}

SerialHandle OpenDevice(const std::string& path, DWORD access, int* err) {
    // Share mode 0: a COM port is this program's alone while it is open.
    HANDLE port =
        CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        if (err) *err = static_cast<int>(GetLastError());
        return kInvalidSerial;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        if (err) *err = ERROR_BAD_DEVICE;
        CloseHandle(port);
        return kInvalidSerial;
    }
    auto* d = new SerialDevice;
    d->port = port;
    d->readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    d->commEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!d->readEvent || !d->writeEvent || !d->commEvent) {
        if (err) *err = static_cast<int>(GetLastError());
        CloseDevice(d);
        CloseHandle(port);
        return kInvalidSerial;
    }
    SetCommMask(port, EV_RXCHAR);
    SerialLine line;
    SerialGetLine(HandleOf(d), &line);
    SetTimeouts(port, line);
    return HandleOf(d);
}

// Waits for an overlapped operation that the driver did not finish at once.
bool Finish(HANDLE port, OVERLAPPED* ov, BOOL started, DWORD* done, int* err) {
    if (!started) {
        DWORD e = GetLastError();
        if (e != ERROR_IO_PENDING) {
            if (err) *err = static_cast<int>(e);
            return false;
        }
        if (!GetOverlappedResult(port, ov, done, TRUE)) {
            if (err) *err = static_cast<int>(GetLastError());
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ResolvePortName(const std::string& name) {
    if (IsDevicePath(name)) return name;
    int n = ComPortNumber(name);
    // "COMn:" is the COM port itself; the device form also reaches COM10 and above.
    if (n >= 1) return kDevicePrefix + std::string("COM") + std::to_string(n);
    return name;
}

bool IsDevicePath(const std::string& name) {
    return name.rfind(kDevicePrefix, 0) == 0;
}

SerialHandle SerialOpen(const std::string& path, const SerialLine& line, int* err) {
    SerialHandle h = OpenDevice(path, GENERIC_READ | GENERIC_WRITE, err);
    if (h == kInvalidSerial) return h;
    SerialDevice* d = DeviceOf(h);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(d->port, &dcb)) {
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        SetCommState(d->port, &dcb);
    }
    int rc = SerialConfigure(h, line);
    if (rc != 0) {
        if (err) *err = rc;
        SerialClose(h);
        return kInvalidSerial;
    }
    SerialFlush(h);
    return h;
}

int SerialConfigure(SerialHandle h, const SerialLine& line) {
    SerialDevice* d = DeviceOf(h);
    if (d == nullptr) return ERROR_INVALID_HANDLE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(d->port, &dcb)) return static_cast<int>(GetLastError());
    const DCB old = dcb;
    dcb.BaudRate = static_cast<DWORD>(line.baud);
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != Parity::kNone;
    dcb.ByteSize = static_cast<BYTE>(line.dataBits >= 5 && line.dataBits <= 8 ? line.dataBits : 8);
    switch (line.parity) {
        case Parity::kNone:
            dcb.Parity = NOPARITY;
            break;
        case Parity::kEven:
            dcb.Parity = EVENPARITY;
            break;
        case Parity::kOdd:
            dcb.Parity = ODDPARITY;
            break;
        case Parity::kSpace:
            dcb.Parity = SPACEPARITY;
            break;
        case Parity::kMark:
            dcb.Parity = MARKPARITY;
            break;
    }
    dcb.StopBits = line.stopBits >= 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = line.ctsFlow;
    if (line.ctsFlow) {
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = line.xonXoff;
    dcb.fInX = line.xonXoff;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 256;
    dcb.XoffLim = 256;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Flow control changes first, on the framing the port has: some drivers (wine's on a
    // pseudo-terminal) refuse a new parity while hardware flow control is being switched off in
    // the same request. The full request follows, so a refusal of the framing still counts.
    DCB flowOnly = old;
    flowOnly.fOutxCtsFlow = dcb.fOutxCtsFlow;
    flowOnly.fRtsControl = dcb.fRtsControl;
    flowOnly.fOutX = dcb.fOutX;
    flowOnly.fInX = dcb.fInX;
    if (std::memcmp(&flowOnly, &old, sizeof old) != 0) SetCommState(d->port, &flowOnly);
    if (!SetCommState(d->port, &dcb)) return static_cast<int>(GetLastError());
    // A driver that cannot make the rate may keep another one: that is a refusal too.
    DCB now{};
    now.DCBlength = sizeof now;
    if (GetCommState(d->port, &now) && now.BaudRate != dcb.BaudRate) return ERROR_INVALID_PARAMETER;
    SetTimeouts(d->port, line);
    return 0;
}

int SerialGetLine(SerialHandle h, SerialLine* line) {
    SerialDevice* d = DeviceOf(h);
    if (d == nullptr) return ERROR_INVALID_HANDLE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(d->port, &dcb)) return static_cast<int>(GetLastError());
    line->baud = static_cast<int>(dcb.BaudRate);
    line->dataBits = dcb.ByteSize >= 5 && dcb.ByteSize <= 8 ? dcb.ByteSize : 8;
    switch (dcb.Parity) {
        case EVENPARITY:
            line->parity = Parity::kEven;
            break;
        case ODDPARITY:
            line->parity = Parity::kOdd;
            break;
        case SPACEPARITY:
            line->parity = Parity::kSpace;
            break;
        case MARKPARITY:
            line->parity = Parity::kMark;
            break;
        default:
            line->parity = Parity::kNone;
            break;
    }
    line->stopBits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
    line->ctsFlow = dcb.fOutxCtsFlow != 0;
    line->xonXoff = dcb.fOutX != 0;
    return 0;
}

SerialHandle SerialOpenKeepLine(const std::string& path, Access access, int* err) {
    DWORD mode = access == Access::kRead    ? GENERIC_READ
                 : access == Access::kWrite ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
    return OpenDevice(path, mode, err);
}

void SerialSetDtr(SerialHandle h, bool on) {
    if (SerialDevice* d = DeviceOf(h)) EscapeCommFunction(d->port, on ? SETDTR : CLRDTR);
}

// A COM port cannot be opened twice: holding it open is the lock.
bool SerialLockExclusive(SerialHandle h) {
    return DeviceOf(h) != nullptr;
}

// A COM port that another program has open refuses every other open with "access denied".
bool SerialHeldElsewhere(int openError) {
    return openError == ERROR_ACCESS_DENIED || openError == ERROR_SHARING_VIOLATION ||
           openError == ERROR_BUSY;
}

void SerialSetRts(SerialHandle h, bool on) {
    if (SerialDevice* d = DeviceOf(h)) EscapeCommFunction(d->port, on ? SETRTS : CLRRTS);
}

// Windows cannot tell an RS-485 port from an RS-232 one, and RTS_CONTROL_TOGGLE on a plain
// port would drop RTS between frames (some adapters draw power from it). RS-485 adapters on
// Windows switch direction themselves; RTS stays on as the caller then sets it.
bool SerialEnableRs485(SerialHandle) {
    return false;
}

long SerialRead(SerialHandle h, void* buf, size_t len, int* err) {
    SerialDevice* d = DeviceOf(h);
    if (d == nullptr) {
        if (err) *err = ERROR_INVALID_HANDLE;
        return -1;
    }
    OVERLAPPED ov{};
    ov.hEvent = d->readEvent;
    ResetEvent(d->readEvent);
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    BOOL ok = ReadFile(d->port, buf, want, &done, &ov);
    if (!Finish(d->port, &ov, ok, &done, err)) return -1;
    return static_cast<long>(done);
}

long SerialWrite(SerialHandle h, const void* buf, size_t len, int* err) {
    SerialDevice* d = DeviceOf(h);
    if (d == nullptr) {
        if (err) *err = ERROR_INVALID_HANDLE;
        return -1;
    }
    OVERLAPPED ov{};
    ov.hEvent = d->writeEvent;
    ResetEvent(d->writeEvent);
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    BOOL ok = WriteFile(d->port, buf, want, &done, &ov);
    if (!Finish(d->port, &ov, ok, &done, err)) return -1;
    return static_cast<long>(done);
}

void SerialFlush(SerialHandle h) {
    if (SerialDevice* d = DeviceOf(h)) PurgeComm(d->port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

void SerialClose(SerialHandle h) {
    SerialCloseChecked(h);
}

int SerialCloseChecked(SerialHandle h) {
    SerialDevice* d = DeviceOf(h);
    if (d == nullptr) return ERROR_INVALID_HANDLE;
    HANDLE port = d->port;
    CloseDevice(d);
    return CloseHandle(port) ? 0 : static_cast<int>(GetLastError());
}

bool PtyOpen(Pty* pty, int* err) {
    *pty = Pty{};
    if (err) *err = ERROR_NOT_SUPPORTED;
    return false;
}

void PtyClose(Pty* pty) {
    SerialClose(pty->master);
    SerialClose(pty->slaveKeep);
    *pty = Pty{};
}

}  // namespace platform
