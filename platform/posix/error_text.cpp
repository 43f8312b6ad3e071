/*
 * Translates between errno values and the portable ErrorKind, and turns an errno value into text.
 * ClassifyError folds several codes into one kind, and ErrorCodeFor picks one representative code
 * for each kind, so a round trip keeps the kind but not always the code. The functions share no
 * state and do not touch errno themselves.
 */
#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

ErrorKind ClassifyError(int code) {
    switch (code) {
        case 0:
            return ErrorKind::kNone;
        // Where EWOULDBLOCK equals EAGAIN, as on Linux, a second case label with the same value
        // would not compile, hence the guard.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
            return ErrorKind::kWouldBlock;
        case EINPROGRESS:
            return ErrorKind::kInProgress;
        case ETIMEDOUT:
            return ErrorKind::kTimedOut;
        case ECANCELED:
            return ErrorKind::kCancelled;
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return ErrorKind::kNotFound;
        case EACCES:
        case EPERM:
        case EBUSY:
            return ErrorKind::kAccessDenied;
        case ENOMEM:
            return ErrorKind::kNoMemory;
        case EBADF:
            return ErrorKind::kBadHandle;
        case EINVAL:
            return ErrorKind::kInvalidArgument;
        case ENOTTY:
            return ErrorKind::kNotTerminal;
        default:
            return ErrorKind::kOther;
    }
}

// Not an exact inverse of ClassifyError: EPERM becomes kAccessDenied, which comes back as EACCES.
// kOther leaves the switch and yields EIO, which ClassifyError maps to kOther again.
int ErrorCodeFor(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::kNone:
            return 0;
        case ErrorKind::kWouldBlock:
            return EAGAIN;
        case ErrorKind::kInProgress:
            return EINPROGRESS;
        case ErrorKind::kTimedOut:
            return ETIMEDOUT;
        case ErrorKind::kCancelled:
            return ECANCELED;
        case ErrorKind::kNotFound:
            return ENOENT;
        case ErrorKind::kAccessDenied:
            return EACCES;
        case ErrorKind::kNoMemory:
            return ENOMEM;
        case ErrorKind::kBadHandle:
            return EBADF;
        case ErrorKind::kInvalidArgument:
            return EINVAL;
        case ErrorKind::kNotTerminal:
            return ENOTTY;
        case ErrorKind::kOther:
            break;
    }
    return EIO;
}

void SystemErrorText(int code, char* out, size_t size) {
    if (size == 0) return;
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    // A long text is cut to size - 1 characters and still terminated.
    std::snprintf(out, size, "%s", text ? text : "Unknown error");
}

}  // namespace platform
