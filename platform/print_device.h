// Where print output goes: a printer name ("LPT1:" .. "LPT9:", colon optional, any case) maps
// like a COM port name: the path in the environment variable LPTn when set, else the first
// printer device that exists (/dev/usb/lp<n-1>, then /dev/lp<n-1>). Any other name is a file
// path used as given. Nothing is ever run as a command.
#pragma once
#include <string>

namespace platform {

std::string ResolvePrinterName(const std::string& name);
// The n of a printer name "LPTn" (colon optional, any case, n 1..9); 0 for any other name.
int PrinterPortNumber(const std::string& name);

}  // namespace platform
