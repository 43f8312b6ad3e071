// The file chooser and its file-name pattern language.
#pragma once
#include <string>

namespace console {

// Whether name matches pattern. Letters compare without regard to case (file names on this
// system keep their case, the patterns of the programs are upper case). The language:
//   =  any one character         #  one digit          ?  one letter
//   [set]  one character of the set, with ranges a-b
//   (ranges)  a decimal number lying in one of the comma-separated ranges n, n-m or n-
//   *  any run of characters, also an empty one
//   anything else matches itself.
int MatchPattern(const char* pattern, const char* name);

// Lists the current directory in a grid on rows 14..25 (files matching the pattern, and
// directories when withDirectories) and edits a name at (row, column). Returns 1 with the
// chosen name in result (a file's name without its extension, or the text typed), or 0 when
// the user gave up with Escape. The current directory may have changed.
int ChooseFile(int row, int column, const char* pattern, std::string* result, int withDirectories);

}  // namespace console
