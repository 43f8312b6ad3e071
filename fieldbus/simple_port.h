// A plain synchronous serial port for the terminal emulator: open, line settings, reads and
// writes with a time limit, close. Every call returns one of the status codes below.
#pragma once
#include <cstdint>

namespace fieldbus {

enum SioStatus {
    SIO_OK = 0,
    SIO_NO_MEMORY = 7,
    SIO_TIMEOUT = 128,  // fewer bytes moved than asked
    SIO_BAD_HANDLE = 132,
    SIO_NOT_FOUND = 133,
    SIO_END_OF_FILE = 140,
    SIO_ACCESS_DENIED = 142,
    SIO_FAILURE = 147,
};

struct SimplePort;

// Mode bit 0 asks for reading, bit 1 for writing. The port keeps the line it had until _setuart.
int SioOpen(const char* name, int mode, SimplePort** port);
// Baud rate, data bits, stop bits (2 for two, else one), parity type (0 none, 1 even, 2 odd,
// 5 space, 6 mark; others keep the parity), flags (bit 0 XON/XOFF, bit 1 CTS/RTS handshake).
// 0 on success. When the port's settings cannot be read or written it returns SIO_FAILURE and
// SioErrorText holds the line the program prints before it ends with status 1.
int _setuart(SimplePort* port, long baud, int dataBits, int stopBits, int parity, int flags);
const char* SioErrorText(const SimplePort* port);
// Timeout in centiseconds; 0 waits about a millisecond, -1 waits without limit. The number of
// bytes moved is always stored.
int SioRead(SimplePort* port, int timeout, void* buffer, unsigned count, unsigned* moved);
int SioWrite(SimplePort* port, int timeout, const void* buffer, unsigned count, unsigned* moved);
// Frees the record, unless closing the port failed (SIO_BAD_HANDLE, record kept).
int SioClose(SimplePort* port);

}  // namespace fieldbus
