/*
 * Prints the help text for the -?, -H and --LongHelp switches from a single table, in the order it
 * is shown. The short and the long form share that table, and a flag on each line keeps the
 * extended ones out of the short form. Nothing links the table to the switch parser, so a switch
 * added or changed there needs its line edited here by hand.
 */
#include "kestrl/command_line.h"

namespace kestrl {

// Returns no status of its own; the switch parser returns 1 after either form, so asking for help
// ends the run before a connection is opened.
void PrintHelp(FILE* out, bool longHelp) {
    // The flag belongs to a line, not to a switch. An entry that runs over several lines, such as
    // --order, needs it on each of them, or the short help would show a continuation without its
    // beginning.
    struct Line {
        bool longOnly;
        const char* text;
    };
    static const Line kLines[] = {
        {false, ""},
        {false, "Usage is:"},
        {false, "  KESTRL COMn: [route] [switches] for COM: access."},
        {false, "  KESTRL n.n.n.n[:port] [drop] [switches] for Modbus TCP."},
        {false, "  KESTRL host.dom[:port] [drop] [switches] for Modbus TCP."},
        {false, "  KESTRL SA85[:0|:1] [route] [switches] for SA85."},
        {false, "Switches:"},
        {false, "-?          Help, display this message."},
        {false, "-G          COM: port connected to Gateway device."},
        {false, "-N          Make connection in NET-TO-NET mode."},
        {false, "-Rnnnn      Start at register nnnn, default = 1."},
        {false, "-Lnnnn      Read nnnn registers default = 20, max = 20."},
        {false, "-P          Use priority reads and writes."},
        {false, "-W          Writes use opcode 6 (when appropriate) in Modbus."},
        {false, "-M          Allow multi-register writes (4x only)."},
        {false, "-S          Suppress status and Module ID polling."},
        {false, "-X          Register numbers in hex."},
        {false, "-T          Trap on error. Default is to automatically retry."},
        {false, "-C          Use CRC error check."},
        {false, "-A          Modbus ASCII mode."},
        {false, "-B          Modbus RTU mode."},
        {true, "-E          Modbus RTU over TCP/IP mode (Wirelay) Default Port 7801."},
        {true, "-K          Enable Minimum/Maximum display"},
        {true, "-Frr=vv     Force register rr to value vv and exit (not interactive)"},
        {false, "-0          Read 0X registers."},
        {false, "-1          Read 1X registers."},
        {false, "-3          Read 3X registers."},
        {false, "-6[file]    Read 6X registers from specified file."},
        {false, "--LongHelp  Extended options "},
        {true, "--timeout=x   Set reply timeout to x centiseconds (default is 500 (5s))."},
        {true,
         "--transnum=x  Unchanging transnum x on read messages (bad protocol, for testing "
         "purposes)."},
        {true, "--float       -F value is a 32-bit float, written to rr and rr+1 in one request;"},
        {true, "              the viewer adds a FLOAT column: each register and the next."},
        {true, "--int32       The same for a 32-bit integer (-2147483648..4294967295, or x"},
        {true, "              and 8 hex digits); the column is INT32."},
        {true, "--order=ABCD  Word order of --float and --int32: ABCD (first register most"},
        {true, "              significant, the default), CDAB, BADC or DCBA."},
        {true, "--trace=FILE  Write every frame sent, received or dropped to FILE, one line"},
        {true, "              each (- for standard error)."},
        {false, "During session:"},
        {false, "  Arrows to select register or radix. Page Up and Page Down to change register"},
        {false, "  by 10.  Home to go to register 1.  0..9, A..F to enter new value.  Enter to"},
    };
    for (const Line& l : kLines)
        if (longHelp || !l.longOnly) std::fprintf(out, "%s\n", l.text);
    // Finishes the sentence begun by the last table line, "Enter to", so new lines belong above
    // that one. No newline follows, which leaves the cursor at the end of the text.
    std::fputs("  update without moving.  F10 to acknowledge error.  Escape to exit.", out);
}

}  // namespace kestrl
