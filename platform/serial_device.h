// Serial device steps that callers report separately: opening the device (exclusive,
// non-blocking) apart from applying its line settings, and the system's text for an error.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Opens an existing terminal device for reading and writing, non-blocking and exclusive,
// without touching its line settings. Returns the descriptor, or -1 with *err set.
int SerialOpenDevice(const std::string& path, int* err);

// The system's description of an error number, cut to fit `size` bytes (always terminated).
void SystemErrorText(int err, char* out, size_t size);

}  // namespace platform
