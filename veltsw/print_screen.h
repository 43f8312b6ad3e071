// Print screen (F1 from anywhere) and the deletion of configuration files.
#pragma once
#include <cstdio>

namespace veltsw {

// The F1 hot-key handler.
void PrintScreenKey(int key, int position);
void PrintScreen();
// Writes the 25 shadow rows as print-screen output: each row's 80 characters, a carriage
// return, a line that underlines the highlighted cells, a line feed; a form feed at the end.
// False when a write failed.
bool WriteScreenImage(std::FILE* out);
// Deletes files chosen with the file chooser, the extension appended to each name.
void DeleteConfigFile(const char* extension, const char* title);

}  // namespace veltsw
