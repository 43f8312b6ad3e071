// Comparison of names without regard to the case of ASCII letters (file names, port names).
#pragma once
#include <string_view>

namespace platform {

char UpperAscii(char c);
bool EqualIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// Negative, zero or positive as a sorts before, with or after b once both are upper-cased.
int CompareIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
