// Any baud rate, set and read exactly, not rounded to a standard rate.
#pragma once

namespace platform {

// Sets the port's input and output rate to exactly `baud`. 0, or an errno value (EINVAL when
// the driver cannot make that rate).
int SerialSetExactBaud(int fd, int baud);
// The port's output rate, or 0 when it cannot be read.
int SerialExactBaud(int fd);

}  // namespace platform
