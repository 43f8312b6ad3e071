// KESTRL's command line: switches, long options, the address and route texts.
#pragma once
#include <cstdio>

#include "kestrl/viewer_options.h"

namespace kestrl {

constexpr int kContinue = -1;

// Reads a whole text as one number: decimal (with a sign when `min` is negative), or hexadecimal
// after "0x", "0X", "x" or "X" (or always, with hexOnly). False for anything left over, no
// digits, or a value outside min..max.
bool StrictNumber(const char* text, long min, long max, long* value, bool hexOnly = false);

// Walks the arguments (argv[1] on). Prints help and error messages to `out`. Returns kContinue,
// or the exit status when the run ends here.
int ParseArguments(int argc, char** argv, ViewerOptions* o, FILE* out);

// When no address came with the arguments: prompts on `out` and reads one line from `in`.
// Returns kContinue or an exit status.
int PromptForAddress(ViewerOptions* o, FILE* in, FILE* out);

// Limits the count to what one read may take.
void LimitCount(ViewerOptions* o);

// Parses the route text into o->route. Returns kContinue or an exit status.
int ParseRoute(ViewerOptions* o, FILE* out);

// The short help, or the long help with its extra lines.
void PrintHelp(FILE* out, bool longHelp);

}  // namespace kestrl
