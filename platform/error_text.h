// System error codes as the platform calls return them. A code is 0 for "no error", otherwise
// a number that only the platform layer reads: ClassifyError sorts it into the kinds that
// callers act on, SystemErrorText describes it.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

enum class ErrorKind {
    kNone,
    kWouldBlock,  // nothing can move now; try again later
    kInProgress,  // a non-blocking connect has started
    kTimedOut,
    kCancelled,
    kNotFound,      // no such file, device or directory
    kAccessDenied,  // permissions, or the device is held by another program
    kNoMemory,
    kBadHandle,
    kInvalidArgument,
    kNotTerminal,  // the file opened is not a serial device
    kOther,
};

ErrorKind ClassifyError(int code);
// The system's code for a kind (kTimedOut, kCancelled, kInvalidArgument, ...), for reporting a
// condition found by the caller in the same words the system would use.
int ErrorCodeFor(ErrorKind kind);
// Writes the description of `code`, cut to fit `size` bytes (always terminated).
void SystemErrorText(int code, char* out, size_t size);
std::string SystemErrorString(int code);

}  // namespace platform
