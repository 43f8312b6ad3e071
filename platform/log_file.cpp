/*
 * Writes lines to a file it owns or to standard error, which it never closes.
 */
#include "platform/log_file.h"

#include <cerrno>
#include <cstring>

namespace platform {

LogFile::~LogFile() {
    if (owned_) std::fclose(file_);
}

bool LogFile::open(const std::string& path, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    // The old file is closed only once the new one is open, so a failed open keeps it in use.
    if (owned_) std::fclose(file_);
    file_ = f;
    owned_ = true;
    return true;
}

void LogFile::useStandardError() {
    if (owned_) std::fclose(file_);
    file_ = stderr;
    owned_ = false;
}

void LogFile::writeLine(const std::string& line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace platform
