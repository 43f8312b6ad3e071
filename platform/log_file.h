// A text file written a line at a time, such as a trace: created (or emptied) when it opens,
// each line flushed as it is written, or the standard error stream instead of a file.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

class LogFile {
  public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Opens path for writing; false with the system's reason when it cannot be created.
    bool open(const std::string& path, std::string* why);
    void useStandardError();
    bool isOpen() const { return file_ != nullptr; }
    // Writes the line and a line end, and flushes it.
    void writeLine(const std::string& line);

  private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

}  // namespace platform
