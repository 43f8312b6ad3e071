/*
 * Translates between system error codes and the program's own error kinds, and turns a code into
 * one line of text. Several codes fall together into one kind, while each kind has a single
 * representative code, so going from kind to code and back gives the same kind, but going from
 * code to kind and back may give a different code.
 */
#include "platform/error_text.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/windows_headers.h"

// Win32 error codes and Winsock codes share one number space (Winsock's start at 10000), so a
// code from either family is classified and described here.
namespace platform {

ErrorKind ClassifyError(int code) {
    switch (code) {
        case 0:
            return ErrorKind::kNone;
        case WSAEWOULDBLOCK:
        // An interrupted call is treated like one that found nothing ready: the caller may simply
        // try again.
        case WSAEINTR:
            return ErrorKind::kWouldBlock;
        case WSAEINPROGRESS:
        case WSAEALREADY:
        // The overlapped I/O code joins the two Winsock ones: the operation has started and its
        // result comes later.
        case ERROR_IO_PENDING:
            return ErrorKind::kInProgress;
        case WSAETIMEDOUT:
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
        case ERROR_SEM_TIMEOUT:
            return ErrorKind::kTimedOut;
        case ERROR_OPERATION_ABORTED:
        case ERROR_CANCELLED:
        case WSAECANCELLED:
            return ErrorKind::kCancelled;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            return ErrorKind::kNotFound;
        case ERROR_ACCESS_DENIED:
        // A file or device that someone else holds open or locked counts as denied access, not as
        // a kind of its own.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
        case WSAEACCES:
            return ErrorKind::kAccessDenied;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case WSAENOBUFS:
            return ErrorKind::kNoMemory;
        case ERROR_INVALID_HANDLE:
        case WSAEBADF:
        case WSAENOTSOCK:
            return ErrorKind::kBadHandle;
        case ERROR_INVALID_PARAMETER:
        case WSAEINVAL:
            return ErrorKind::kInvalidArgument;
        case ERROR_BAD_DEVICE:
        case ERROR_INVALID_FUNCTION:
            return ErrorKind::kNotTerminal;
        default:
            return ErrorKind::kOther;
    }
}

// The switch has no default, and kOther leaves it to reach the general failure code, which
// ClassifyError in turn reports as kOther.
int ErrorCodeFor(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::kNone:
            return 0;
        case ErrorKind::kWouldBlock:
            return WSAEWOULDBLOCK;
        case ErrorKind::kInProgress:
            return WSAEINPROGRESS;
        case ErrorKind::kTimedOut:
            return WSAETIMEDOUT;
        case ErrorKind::kCancelled:
            return ERROR_OPERATION_ABORTED;
        case ErrorKind::kNotFound:
            return ERROR_FILE_NOT_FOUND;
        case ErrorKind::kAccessDenied:
            return ERROR_ACCESS_DENIED;
        case ErrorKind::kNoMemory:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ErrorKind::kBadHandle:
            return ERROR_INVALID_HANDLE;
        case ErrorKind::kInvalidArgument:
            return ERROR_INVALID_PARAMETER;
        case ErrorKind::kNotTerminal:
            return ERROR_BAD_DEVICE;
        case ErrorKind::kOther:
            break;
    }
    return ERROR_GEN_FAILURE;
}

void SystemErrorText(int code, char* out, size_t size) {
    // With no room even for the terminator, out is left untouched.
    if (size == 0) return;
    char buf[256];
    // Inserts are ignored because no arguments are passed for placeholders in the text. A failed
    // call, including a text too long for buf, returns 0.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             buf, sizeof buf, nullptr);
    // The system's texts end with a line break, which would split the callers' messages.
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
        --n;
    // Also reached when trimming has removed the whole text, so the caller gets the number instead
    // of an empty message.
    if (n == 0) {
        std::snprintf(out, size, "Unknown error %d", code);
        return;
    }
    // The trimmed length is below the buffer size, so the terminator fits; the copy then cuts the
    // text to the caller's size.
    buf[n] = '\0';
    std::snprintf(out, size, "%s", buf);
}

}  // namespace platform
