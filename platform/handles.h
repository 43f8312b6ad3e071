// Handles of the things the platform layer opens. Outside platform/ they are opaque: code
// keeps them, passes them back and compares them with the invalid values below, nothing else.
#pragma once
#include <cstdint>

namespace platform {

// A TCP socket.
enum class Socket : std::intptr_t {};
constexpr Socket kInvalidSocket = static_cast<Socket>(-1);

// An open serial device: a COM port, a terminal device or one side of a pseudo-terminal.
enum class SerialHandle : std::intptr_t {};
constexpr SerialHandle kInvalidSerial = static_cast<SerialHandle>(-1);

}  // namespace platform
