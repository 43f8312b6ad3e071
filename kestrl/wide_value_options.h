// The command line of values over a register and the next: --float, --int32, --order=ABCD|
// CDAB|BADC|DCBA, and -F's value read in that form.
#pragma once
#include <cstdio>

#include "kestrl/viewer_options.h"
#include "register_values/value_text.h"

namespace kestrl {

// What WideValueOption returns for a long option that is none of its three.
constexpr int kNotAWideValueOption = -2;

// Before the walk of the arguments: --float or --int32 anywhere on the line sets the form, so
// that a -F given before it reads its value that way. Both at once set nothing here; the walk
// refuses them.
void PrescanWideValue(int argc, char** argv, ViewerOptions* o);

// A long option (the whole argument) that is one of the three: kContinue, or exit status 1
// with the message printed. kNotAWideValueOption for any other.
int WideValueOption(const char* arg, ViewerOptions* o, FILE* out);

// -F's text "register=value" with --float or --int32: the register 0 to 65534 (the value takes
// it and the next), the value a float, or a 32-bit integer read signed or unsigned, or after x
// or 0x up to eight hexadecimal digits of its bits. Fills forceRegister and forceBits (the word
// order applies when it is written, wherever --order stands); kContinue, or exit status 1 with
// the message printed.
int ForceWideValue(const char* text, ViewerOptions* o, FILE* out);

// After the walk: a wide value needs registers, not coils or inputs. kContinue or 1.
int CheckWideValue(const ViewerOptions& o, FILE* out);

// The module's format of the wide value (float, or signed 32 bits).
register_values::ValueFormat WideFormat(WideValue wide);

}  // namespace kestrl
