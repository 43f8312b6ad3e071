#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_text.h"

namespace platform {

namespace {

// Fixed rather than unique, so that a run killed while writing leaves one file, not one a run.
std::string TempPath(const std::string& path) {
    return path + ".tmp";
}

std::string Directory(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Refuses what a rename would wrongly replace: a directory, a device, a pipe.
bool TargetReplaceable(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *why = SystemErrorString(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *why = SystemErrorString(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text, int* err) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CheckReplaceable(const std::string& path, std::string* why) {
    if (!TargetReplaceable(path, why)) return false;
    std::string temp = TempPath(path);
    bool made = true;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left by a run killed while it wrote: it must be writable, and is replaced later.
        made = false;
        fd = ::open(temp.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        *why = SystemErrorString(errno);
        return false;
    }
    ::close(fd);
    if (made) ::unlink(temp.c_str());
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string* why) {
    if (!TargetReplaceable(path, why)) return false;
    std::string temp = TempPath(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = SystemErrorString(errno);
        return false;
    }
    int err = 0;
    bool ok = WriteAll(fd, text, &err);
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        *why = SystemErrorString(err);
        return false;
    }
    // The rename itself reaches the disk with the directory.
    int dir = ::open(Directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace platform
