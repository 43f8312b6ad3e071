#include "platform/file_replace.h"

#include <algorithm>

#include "platform/error_text.h"
#include "platform/win32/windows_headers.h"

// windows.h names its own ReplaceFile as a macro; ours is platform::ReplaceFile.
#undef ReplaceFile

namespace platform {

namespace {

// Fixed rather than unique, so that a run killed while writing leaves one file, not one a run.
std::string TempPath(const std::string& path) {
    return path + ".tmp";
}

// Refuses what a rename would wrongly replace: a directory, a device.
bool TargetReplaceable(const std::string& path, std::string* why) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return true;
        *why = SystemErrorString(static_cast<int>(err));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *why = "Is a directory";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) {
        *why = "not a regular file";
        return false;
    }
    return true;
}

bool WriteAll(HANDLE file, const std::string& text, DWORD* err) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(file, text.data() + done, chunk, &n, nullptr)) {
            *err = GetLastError();
            return false;
        }
        if (n == 0) {
            *err = ERROR_WRITE_FAULT;
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

bool CheckReplaceable(const std::string& path, std::string* why) {
    if (!TargetReplaceable(path, why)) return false;
    std::string temp = TempPath(path);
    bool made = true;
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // Left by a run killed while it wrote: it must be writable, and is replaced later.
        made = false;
        file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        *why = SystemErrorString(static_cast<int>(GetLastError()));
        return false;
    }
    CloseHandle(file);
    if (made) DeleteFileA(temp.c_str());
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string* why) {
    if (!TargetReplaceable(path, why)) return false;
    std::string temp = TempPath(path);
    DWORD tempAttributes = GetFileAttributesA(temp.c_str());
    if (tempAttributes != INVALID_FILE_ATTRIBUTES && (tempAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *why = "Is a directory";
        return false;
    }
    HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = SystemErrorString(static_cast<int>(GetLastError()));
        return false;
    }
    DWORD err = 0;
    bool ok = WriteAll(file, text, &err);
    if (ok && !FlushFileBuffers(file)) {
        err = GetLastError();
        ok = false;
    }
    if (!CloseHandle(file) && ok) {
        err = GetLastError();
        ok = false;
    }
    // Write-through: the rename has reached the disk when the call returns.
    if (ok && !MoveFileExA(temp.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = GetLastError();
        ok = false;
    }
    if (!ok) {
        DeleteFileA(temp.c_str());
        *why = SystemErrorString(static_cast<int>(err));
        return false;
    }
    return true;
}

}  // namespace platform
