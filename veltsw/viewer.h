// The configuration utility's register viewer: holding registers 1..8192 of the set-up link
// with a BINARY column, status words, an F2 help window and F9 link setup.
#pragma once
#include <cstdint>
#include <string>

namespace veltsw {

// Runs the screen until Escape.
void RegisterViewer();
// The link's idle callback: turns the spinner and hands a waiting key to the viewer.
int ViewerIdle(uintptr_t argument);

// The BINARY column text of a value: 16 bits, most significant first, in groups of four.
std::string BinaryText(uint16_t value);

}  // namespace veltsw
