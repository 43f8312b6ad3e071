// On POSIX every handle is a file descriptor: conversions for the implementation files.
#pragma once
#include "platform/handles.h"

namespace platform::posix {

inline int Fd(Socket s) {
    return static_cast<int>(s);
}
inline int Fd(SerialHandle h) {
    return static_cast<int>(h);
}
inline Socket ToSocket(int fd) {
    return fd < 0 ? kInvalidSocket : static_cast<Socket>(fd);
}
inline SerialHandle ToSerial(int fd) {
    return fd < 0 ? kInvalidSerial : static_cast<SerialHandle>(fd);
}

}  // namespace platform::posix
