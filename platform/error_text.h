// The system's description of an error number.
#pragma once
#include <cstddef>

namespace platform {

// Writes the description of `err`, cut to fit `size` bytes (always terminated).
void SystemErrorText(int err, char* out, size_t size);

}  // namespace platform
