/*
 * Tests readability by really opening the file; O_NONBLOCK keeps a FIFO without a writer from
 * blocking it.
 */
#include "platform/file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int FileReadError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace platform
