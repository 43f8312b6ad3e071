/*
 * Finds out whether a file can be read by opening and closing it, giving 0 or the Win32 error
 * code.
 */
#include "platform/file_access.h"

#include <windows.h>

namespace platform {

int FileReadError(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(h);
    return 0;
}

}  // namespace platform
