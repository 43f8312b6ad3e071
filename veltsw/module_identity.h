// Which module is connected: its identification registers 8176..8189.
#pragma once
#include <cstdint>
#include <string>

namespace veltsw {

constexpr unsigned kIdentFirst = 8176;
constexpr uint16_t kIdentModel = 0x9990;

// The identification text of registers 8177..8186 (high byte first), with trailing spaces
// and the letters E and O removed.
std::string IdentificationText(const uint16_t* regs8176);
// Sets the module type; 1 when the editor may go on, 0 when not (the reason was shown, unless
// leaving says the user cut the read short to leave).
int IdentifyModule(bool (*leaving)() = nullptr);
// Before a write to the module: true when the last identification said VELT2, else the user's
// answer to "Module not identified as VELT2. Write anyway?".
bool ConfirmWriteToDevice();
// The identification line on row 2, with the port number when bit 15 of 8176 is set.
void ShowModuleLine();

}  // namespace veltsw
