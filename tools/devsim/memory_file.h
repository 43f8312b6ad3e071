// Memory contents as text, for --load and --dump. One point a line:
//   0x:N=V  coil N       1x:N=V  discrete input N      (V is 0 or 1; N counts from 1)
//   3x:N=V  input reg N  4x:N=V  holding register N    (V is 0..65535, decimal or 0x hex)
//   6x:F:R=V             record R (from 0) of file F
// A line may start with uU: to name unit U; without it the line is for the first unit.
// Blank lines and text after # are ignored.
#pragma once
#include <iosfwd>
#include <string>

#include "tools/devsim/station.h"

namespace devsim {

// Sets the points the text names. False with a message naming the line and the reason on the
// first error (a line with anything after its value, a line too long for a memory file, a
// read failure); the lines before it stay applied.
bool LoadMemoryText(std::istream& in, const Station& station, std::string* error);
bool LoadMemoryFile(const std::string& path, const Station& station, std::string* error);

// Writes every nonzero point. With units of separate memories every line carries its unit.
void DumpMemoryText(std::ostream& out, const Station& station);
// True when the dump can be written to path later (checked at start, before serving). False
// with a message naming the path and the reason.
bool CheckDumpFile(const std::string& path, std::string* error);
// Replaces path whole (see platform/file_replace.h): a failed or cut-off dump leaves the
// previous file as it was.
bool DumpMemoryFile(const std::string& path, const Station& station, std::string* error);

}  // namespace devsim
