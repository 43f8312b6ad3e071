// Row 3 of the viewer: the identification of the connected module.
#pragma once

namespace kestrl {

constexpr unsigned kModelRegister = 8188;
constexpr unsigned kIdentRegister = 8177;

// Reads the model code and, for a module of the family, its identification text; prints it
// (or "Model n", or blanks) at row 3, column 60. Does nothing with status polling suppressed.
void ShowModuleId();

}  // namespace kestrl
