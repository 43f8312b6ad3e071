// The terminal emulator: the console as a plain serial terminal on the terminal port of the
// setup, with received control bytes shown as codes, hex-only display, capture to a file and
// typed hexadecimal byte sequences.
#pragma once
#include <string>

#include "fieldbus/link_types.h"

namespace veltsw {

// Runs until Ctrl-End (or End); returns the link handle, reopened when the terminal took its
// port.
fieldbus::LinkHandle* RunTerminal(int raw);
// Shows one character (and writes it to the capture file when one is open).
void TermPut(char c);

}  // namespace veltsw
