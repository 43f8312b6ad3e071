/*
 * Routes a viewer read or write to the link call for the selected register kind, with the 4X calls
 * as the fallback when no kind flag is set.
 */
#include "kestrl/selected_io.h"

#include "fieldbus/link.h"

namespace kestrl {

using namespace fieldbus;

int ReadSelected(const ViewerOptions& o, LinkHandle* h, unsigned first, unsigned count,
                 uint16_t* words) {
    // A negative transnum, the default, leaves the link's setting untouched.
    if (o.transnum >= 0) SetTransnum(h, o.transnum);
    if (o.coils) return Read0X(h, first, count, words);
    if (o.inputs) return Read1X(h, first, count, words);
    if (o.inputRegisters) return Read3X(h, first, count, words);
    if (o.extended) return Read6X(h, static_cast<unsigned>(o.file), first, count, words);
    return Read4X(h, first, count, words);
}

int WriteSelected(const ViewerOptions& o, LinkHandle* h, unsigned first, unsigned count,
                  uint16_t* words) {
    if (o.inputRegisters) return Write3X(h, first, count, words);
    if (o.coils) {
        // Modbus expresses "on" in a single coil write as 0xFF00, so a typed 1 goes out as that;
        // the caller's buffer is changed.
        if (words[0]) words[0] = 0xFF00;
        return o.singleWrites ? Write0X(h, first, count, words)
                              : Write0XMulti(h, first, count, words);
    }
    // Discrete inputs are read-only, so zero reports failure without a request.
    if (o.inputs) return 0;
    if (o.extended) return Write6X(h, static_cast<unsigned>(o.file), first, count, words);
    return o.singleWrites ? Write4X(h, first, count, words) : Write4XMulti(h, first, count, words);
}

}  // namespace kestrl
