// Whether a file can be read, and if not, why.
#pragma once
#include <string>

namespace platform {

// 0 when the file opens for reading, else the system error code (error_text.h).
int FileReadError(const std::string& path);

}  // namespace platform
