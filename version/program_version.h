// The --version line shared by the programs.
#pragma once
#include <string>

namespace version {

// "<program> <version>", then " (git <revision>)" when the build knew its revision; one line.
std::string VersionLine(const char* program);

// True when the argument asks for the version ("--version"); other spellings stay the
// program's own to interpret.
bool IsVersionOption(const char* argument);

}  // namespace version
