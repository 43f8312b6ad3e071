/*
 * Turns the command line into an Options value and holds the help text. ParseOptions walks the
 * arguments once: flags are handled first, then each remaining option takes the argument after it,
 * with the small parsers above it checking numbers, TCP addresses and exception ranges. Rules that
 * span several options are checked after the walk, so the order of options does not matter to
 * them. The first error ends the parse with a message, and what was stored before it stays in the
 * Options. Whether a file, device or port can be used is not tested here; main finds that out when
 * it opens them.
 */
#include "tools/devsim/options.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace devsim {

namespace {

// Accepts the text only when all of it is one number from min to max, and writes *value only then.
// "0x1F" gives 31 and "010" gives 8, while "08" fails because 8 is no octal digit. A bare "0x"
// fails too: it is read as octal and stops at the x.
bool ParseUnsigned(const std::string& text, unsigned long min, unsigned long max,
                   unsigned long* value) {
    // Refuses an empty text and any sign or leading space, so the tests below can rely on a first
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    // As C's strtoul with base 0: "0x" hexadecimal, a leading 0 octal, else decimal.
    const char* first = text.c_str();
    const char* last = first + text.size();
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[2]))) {
        base = 16;
        // from_chars does not take a 0x prefix itself, even with base 16.
        first += 2;
    } else if (text.size() > 1 && text[0] == '0') {
        // The leading 0 stays in the text, as it is a valid octal digit. A lone "0" is read as
        // decimal, with the same result.
        base = 8;
    }
    unsigned long v = 0;
    auto [end, ec] = std::from_chars(first, last, v, base);
    // ec reports a number too large for unsigned long, and end short of last means trailing
    // characters, as in "80x".
    if (ec != std::errc() || end != last || v < min || v > max) return false;
    *value = v;
    return true;
}

bool ParseTcp(const std::string& text, ListenAt* where) {
    size_t colon = text.rfind(':');
    std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    where->address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    // The one name translated here, and only in lower case; any other address is passed on as
    // given.
    if (where->address == "localhost") where->address = "127.0.0.1";
    unsigned long p = 0;
    // Port 0 is accepted: it asks for a free port, and main prints the one actually taken.
    if (where->address.empty() || !ParseUnsigned(port, 0, 65535, &p)) return false;
    where->port = static_cast<uint16_t>(p);
    return true;
}

// FIRST[-LAST]=CODE
bool ParseExceptionRange(const std::string& text, HandlerOptions* h) {
    // "10-20=4" gives points 10 to 20 with code 4, and "10=4" gives point 10 alone. Without an
    // equals sign there is no code, and the text is refused.
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    std::string range = text.substr(0, eq);
    size_t dash = range.find('-');
    unsigned long first = 0, last = 0, code = 0;
    // With no dash, substr gets npos as its length and returns the whole range. 0 is allowed
    // because 6x records count from 0, and 65536 because it is the last point of a full table.
    if (!ParseUnsigned(range.substr(0, dash), 0, 65536, &first)) return false;
    last = first;
    // first serves as the minimum, so a reversed range such as "20-10" is refused.
    if (dash != std::string::npos && !ParseUnsigned(range.substr(dash + 1), first, 65536, &last))
        return false;
    // A code of 0 is refused, and 255 is the most that fits its byte.
    if (!ParseUnsigned(text.substr(eq + 1), 1, 255, &code)) return false;
    // Each range adds to those before it; where ranges overlap, the first given answers.
    h->faults.push_back(
        {static_cast<uint32_t>(first), static_cast<uint32_t>(last), static_cast<uint8_t>(code)});
    return true;
}

}  // namespace

// When an option is repeated, its last value counts, but listeners, units and exception ranges add
// up. On false, *o may be partly filled and should not be used.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options without a value end in continue and must stay above the test for a missing
        // value; otherwise one given last would be reported as needing a value. Help does not stop
        // the walk, so a bad option after it is still an error.
        if (a == "--help" || a == "-h") {
            o->help = true;
            continue;
        }
        if (a == "--version") {
            o->version = true;
            continue;
        }
        if (a == "--shared") {
            o->shared = true;
            continue;
        }
        if (a == "--symax-crc") {
            o->symax.crc = true;
            continue;
        }
        if (a == "--no-ack") {
            o->faults.noAck = true;
            continue;
        }
        if (a == "--line-rate") {
            o->lineRate = true;
            continue;
        }
        // rfind with position 0 looks only at the start of the text, so this asks whether the
        // argument begins with "--". An unknown option in last place also ends here, with the
        // message that it needs a value.
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) {
            *error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected argument " + a;
            return false;
        }
        // The next argument is taken whatever it looks like: "--load --shared" names a file called
        // "--shared". The increment keeps the loop from reading it again as an option.
        const std::string& v = args[++i];
        unsigned long n = 0;
        // Branches that merely store their text leave ok true; the others report through it to the
        // one test after the chain.
        bool ok = true;
        if (a == "--tcp" || a == "--rtu-tcp") {
            ListenAt s{a == "--tcp" ? Protocol::kModbusTcp : Protocol::kRtuOverTcp, "", 0, ""};
            ok = ParseTcp(v, &s);
            if (ok) o->listen.push_back(s);
        } else if (a == "--rtu" || a == "--ascii") {
            // The device name, or "pty", is kept as it is; main learns whether it works when it
            // opens the endpoint.
            o->listen.push_back({a == "--rtu" ? Protocol::kRtu : Protocol::kAscii, "", 0, v});
        } else if (a == "--symax" || a == "--gateway") {
            o->listen.push_back({a == "--symax" ? Protocol::kSymax : Protocol::kGateway, "", 0, v});
        } else if (a == "--drop") {
            // A bad number leaves n at 0, and that 0 is stored, but the test after the chain then
            // fails the whole parse. The numeric options below rely on the same.
            ok = ParseUnsigned(v, 0, 255, &n);
            o->symax.drop = static_cast<uint8_t>(n);
        } else if (a == "--unit") {
            ok = ParseUnsigned(v, 1, 255, &n);
            // Guarded, unlike the single values, so that a refused number adds no unit to the
            // list.
            if (ok) o->units.push_back(static_cast<uint8_t>(n));
        } else if (a == "--baud") {
            ok = ParseUnsigned(v, 50, 4000000, &n);
            o->line.baud = static_cast<int>(n);
        } else if (a == "--parity") {
            // Only these three words in lower case are known; anything else is a bad value.
            if (v == "none")
                o->line.parity = platform::Parity::kNone;
            else if (v == "even")
                o->line.parity = platform::Parity::kEven;
            else if (v == "odd")
                o->line.parity = platform::Parity::kOdd;
            else
                ok = false;
        } else if (a == "--stop-bits") {
            ok = ParseUnsigned(v, 1, 2, &n);
            o->line.stopBits = static_cast<int>(n);
        } else if (a == "--size") {
            ok = ParseUnsigned(v, 1, kTableSize, &n);
            o->handler.size = static_cast<uint32_t>(n);
        } else if (a == "--ident") {
            // Twenty characters fill the ten registers 4x 8177 to 8186 at two a register. A
            // shorter or empty text is accepted.
            ok = v.size() <= 20;
            o->identity.text = v;
        } else if (a == "--model") {
            ok = ParseUnsigned(v, 0, 65535, &n);
            o->identity.model = static_cast<uint16_t>(n);
        } else if (a == "--delay") {
            ok = ParseUnsigned(v, 0, 60000, &n);
            o->faults.delayMs = static_cast<int>(n);
        } else if (a == "--drop-every") {
            // 0 is refused here and in the other counted faults. To switch a fault off, leave its
            // option out; the check after the loop likewise reads a count of 0 as not asked for.
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.dropEvery = static_cast<unsigned>(n);
        } else if (a == "--corrupt-every") {
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.corruptEvery = static_cast<unsigned>(n);
        } else if (a == "--garble-every") {
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.garbleEvery = static_cast<unsigned>(n);
        } else if (a == "--nak-every") {
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.nakEvery = static_cast<unsigned>(n);
        } else if (a == "--syn-every") {
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.synEvery = static_cast<unsigned>(n);
        } else if (a == "--close-after") {
            ok = ParseUnsigned(v, 1, 1000000, &n);
            o->faults.closeAfter = static_cast<unsigned>(n);
        } else if (a == "--idle-timeout") {
            ok = ParseUnsigned(v, 0, 86400, &n);
            // The option is in seconds and the field in milliseconds: 30 becomes 30000. The limit
            // of 86400 keeps the product at 86400000, well within a 32-bit int.
            o->limits.idleTimeoutMs = static_cast<int>(n * 1000);
        } else if (a == "--max-records") {
            ok = ParseUnsigned(v, 0, 100000000, &n);
            // 0 is a valid limit.
            o->handler.recordLimit = n;
        } else if (a == "--exception") {
            // Can be given repeatedly, each time adding one range to the handler's list.
            ok = ParseExceptionRange(v, &o->handler);
        } else if (a == "--load") {
            // Only the name is kept: loading needs the station, which main builds from the
            // finished options.
            o->load = v;
        } else if (a == "--dump") {
            o->dump = v;
        } else if (a == "--trace") {
            o->trace = v;
        } else if (a == "--tick") {
            ok = ParseTickList(v, &o->tick);
        } else {
            *error = "unknown option " + a;
            return false;
        }
        // The one exit for every refused value, so a new option has only to set ok.
        if (!ok) {
            *error = "bad value for " + a + ": " + v;
            return false;
        }
    }
    // Added after the loop, so that a --unit given replaces the default instead of joining it.
    // Code that takes the first unit counts on the list not being empty.
    if (o->units.empty()) o->units.push_back(1);
    // Help and version are let through without a listener, since main prints them and returns
    // before it opens any.
    if (!o->help && !o->version && o->listen.empty()) {
        *error = "nothing to serve: give --tcp, --rtu-tcp, --rtu, --ascii, --symax or --gateway";
        return false;
    }
    bool symax = false;
    for (const ListenAt& l : o->listen)
        symax = symax || l.protocol == Protocol::kSymax;
    // Only the Sy/Max link can refuse, play busy or withhold an acknowledgement, so without such a
    // listener these options would silently do nothing. --garble-every is not among them because
    // it works on the other protocols too.
    if (!symax && (o->faults.nakEvery || o->faults.synEvery || o->faults.noAck)) {
        *error = "--nak-every, --syn-every and --no-ack need a --symax listener";
        return false;
    }
    return true;
}

// Returns a literal that lives as long as the program, so the caller must not free it. The text
// repeats limits and defaults that the code sets elsewhere, such as the 20 characters of --ident
// above and the 8 retries of the Sy/Max framer; a change to one needs the same change here.
const char* HelpText() {
    // A raw string: line breaks, quotes and spaces are printed as they stand. The text starts
    // right after the parenthesis to avoid an empty first line, and it must not contain a closing
    // parenthesis followed directly by a double quote, which would end it early.
    return R"(Usage: devsim LISTENER... [OPTION]...
DEVSIM plays one or more Modbus controllers, a Sy/Max controller and a Gateway
for the suite's programs and tests.
It prints one line for each listener once it is ready (the pty path alone on its
line), serves until SIGINT or SIGTERM, writes the --dump file and exits 0.

Listeners (any number; all of them share the same memory):
  --tcp [ADDR:]PORT      Modbus TCP; ADDR is a dotted IPv4 address or localhost
                         (default 127.0.0.1); PORT 0 picks a free port
  --rtu-tcp [ADDR:]PORT  Modbus RTU frames over TCP
  --rtu DEVICE|pty       Modbus RTU on a serial device (a path or COMn), or on a
                         pseudo-terminal that devsim creates
  --ascii DEVICE|pty     Modbus ASCII, likewise
  --symax DEVICE|pty     a Sy/Max controller on a serial line (DLE framing with
                         acknowledgements; block check unless --symax-crc)
  --gateway DEVICE|pty   a Gateway: text commands "A d1 d2 ..." (route),
                         "R first count" and "W first v1 v2 ...", each ended by
                         CR, for holding registers 1..8192

Units and memory:
  --unit N               a unit (slave address) to play, 1..255; repeat for more,
                         each with its own memory (default: unit 1). Over TCP
                         units 0 and 255 reach the first unit; on a serial line
                         unit 0 is a broadcast (written, never answered)
  --shared               all units share one memory
  --size N               points per table that answer (default 65536); beyond
                         them requests get exception 2
  --ident TEXT           identification text in 4x 8177..8186, 20 characters at
                         most (default "VELT2-R RNIM/Modbus")
  --model N              model code in 4x 8188 (default 0x9990)
  --drop N               the Sy/Max drop number of the controller, 0..255
                         (default 1). A Sy/Max request whose route does not end
                         at it gets error reply 29 (Illegal Route); the Gateway
                         answers "?" to reads and writes until a route command
                         ends at it. Both serve the memory of the first unit
  --symax-crc            Sy/Max frames carry a CRC-16 instead of the block check
  --max-records N        6x records stored at most, over all units (default
                         1000000; a record written 0 takes no room). A write
                         that needs more gets exception 4 (device failure), and
                         devsim says so on standard error
  --load FILE            initial memory (format below), after the defaults. A
                         file that cannot be read or a line that is not a point
                         (anything after the value, too long) stops start-up
                         with the file, line and reason
  --dump FILE            on exit, write every nonzero point of memory to FILE.
                         FILE must be a regular file or absent, in a directory
                         devsim can write to (checked at start: devsim refuses
                         to start otherwise). The dump goes to FILE.tmp first
                         and then takes FILE's place, so FILE holds the
                         previous dump or the new one, never part of one
  --trace FILE           write every frame received, sent or refused to FILE
                         (- for standard error), one line each from the
                         device's side: time, > sent, < received, ! dropped,
                         the bytes in hex and what they say, with the faults
                         applied named. A FILE that cannot be created stops
                         start-up with the reason
  --tick REG[,REG...]    registers that count up by one every 100 ms, 65535
                         wrapping to 0: 4x:N (holding) or 3x:N (input), N from
                         1, with uU: for unit U (e.g. --tick 4x:1,u2:3x:10).
                         Repeat for more. A client's write sets the count

TCP clients:
  --idle-timeout S       close a client that has sent no request for S seconds
                         (default 300; 0: never). 64 clients are served at
                         once; when all places are taken, a new client takes
                         the place of the one idle longest

Serial line:
  --baud N               default 9600 (sets the RTU frame gap: 3.5 characters,
                         at least 2 ms)
  --parity none|even|odd default even
  --stop-bits 1|2        default 1
  --line-rate            send at the speed of the line: every byte leaves one
                         character time (start, data, parity and stop bits)
                         after the one before, an RTU reply 3.5 characters
                         after the request's last byte, and the request's
                         bytes are taken to arrive at that speed too, from the
                         first one seen. A pty then times like a real line

Faults:
  --delay MS             wait MS milliseconds before every reply
  --drop-every N         do not send every Nth reply (counted over all clients)
  --corrupt-every N      damage one byte of every Nth reply (RTU/ASCII: the
                         check fails; TCP: the last byte is inverted)
  --garble-every N       damage the check byte of every Nth reply (Sy/Max: the
                         master refuses it and gets it again; others as
                         --corrupt-every)
  --nak-every N          Sy/Max: refuse every Nth good frame with DLE NAK
  --syn-every N          Sy/Max: answer every Nth good frame with DLE SYN (busy)
                         instead of taking it
  --no-ack               Sy/Max: never acknowledge a good frame (it is still
                         answered); DLE ENQ gets no answer unless the last frame
                         was refused
  --exception FIRST[-LAST]=CODE
                         answer requests touching points FIRST..LAST (numbers
                         from 1; 6x record numbers for functions 20 and 21)
                         with exception CODE (Sy/Max reads and writes: error
                         reply CODE; Gateway: "?"). Repeat for more ranges;
                         where ranges overlap, the first given answers
  --close-after N        close a TCP connection after answering N requests

Memory file (--load and --dump), one point a line, # starts a comment:
  0x:N=0|1    coil N            1x:N=0|1    discrete input N
  3x:N=V      input register N  4x:N=V      holding register N
  6x:F:R=V    record R (0..9999) of file F
  Numbers count from 1 (4x:1 is wire address 0); V is decimal or 0x hex.
  A line may start with uU: for unit U (e.g. u2:4x:100=7); without it the line
  is for the first unit. The dump prefixes every line when units have memories
  of their own.

Sy/Max messages: read (0x00) and priority read (0x20) of up to 128 registers,
write (0x02) and priority write (0x1E), and Modbus requests tunnelled in
0x22 0xBA 0xD5 0x00 (answered 0x92 0xBA 0xD5 0x00 and the Modbus reply).
Errors come back as 0xA2, the transnum and a code: 1 unknown opcode, 2 bad
tunnel header, 3 odd or out-of-range address, 16 more than 128 registers,
29 route not ending at the drop, 73 a body of the wrong length. The reply
frame carries the route reversed; a refused reply is sent again up to 8 times.

Functions: 1, 2, 3, 4, 5, 6, 7, 8 (echo), 15, 16, 20 and 21 (reference type 6
for 6x files, type 3 with file 0 for input registers); others get exception 1.
Writing 0xCBCB to 4x 8174 draws the 64 x 128 LCD test picture into records
0..511 of 6x file 60600. Defaults: VELT2 configuration in 4x 8035..8100,
identification in 4x 8176..8188; status words at register + 8192 are plain
holding registers.

  --help                 this text
  --version              the program's name, version and git revision
)";
}

}  // namespace devsim
