/*
 * Turns a numeric status code into a fixed text by range checks and table lookups. The Modbus
 * lookup tries three ranges in turn: a literal table for the low codes, generated texts for the
 * remaining one-byte codes, then the transports' own causes. The Sy/Max lookup sits on top of it:
 * it hands lower codes down and answers the upper range from its own table. The tables are
 * constants, so lookups take no lock, allocate nothing and can run on several threads at once. The
 * returned pointers stay valid for the whole run, and the caller must not free them.
 */
#include "desktop/engine/status_texts.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace engine {

namespace {

// Indexed by code 0..47. Codes 1..12 are the device's exception codes in the desktop's own
// words, misspellings included. Traffic summaries (traffic/pdu_summary.cpp) spell half of them
// alike and the others not, the link library's texts are upper case: a shared table would still
// need a column per program, so each keeps its own.
constexpr const char* kModbusTable[48] = {
    /* 0 */ "Modbus OK",
    /* 1 */ "Illegal Function Code",
    /* 2 */ "Illegal Data Address",
    /* 3 */ "Illegal Data Value",
    /* 4 */ "Slave Device Failure",
    /* 5 */ "Acknowledgement",
    /* 6 */ "Slave Device Busy",
    /* 7 */ "Negitive Acknowledgement",
    /* 8 */ "Memory Parity Error",
    /* 9 */ "Modbus Error 9",
    /* 10 */ "Gateway Path Unavailable",
    /* 11 */ "No Gateway Device Response",
    /* 12 */ "Modbus Error 12",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "Modbus Queue Full",
    /* 17 */ "Modbus Command Over Size",
    /* 18 */ "Modbus Timed Out",
    /* 19 */ "Modbus Command Over Range",
    /* 20 */ "Invalid Response",
    /* 21 */ "",
    /* 22 */ "",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "",
    /* 31 */ "",
    /* 32 */ "No Connection",
    /* 33 */ "Buffer Full",
    /* 34 */ "Incomplete Transaction",
    /* 35 */ "Queued",
    /* 36 */ "Pending",
    /* 37 */ "General Fault",
    /* 38 */ "Negitive Acknowledgement",
    /* 39 */ "",
    /* 40 */ "",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "",
    /* 44 */ "",
    /* 45 */ "",
    /* 46 */ "",
    /* 47 */ "",
};

// Indexed by code - 400, codes 400..552 (400 + Sy/Max error code).
constexpr const char* kSyMaxTable[153] = {
    /* 400 */ "No error",
    /* 401 */ "Illegal Protocol Opcode",
    /* 402 */ "Illegal Intermediate Code",
    /* 403 */ "Illegal Address Attempted",
    /* 404 */ "lllegal Rack Address Attempted",
    /* 405 */ "Instruction Attempted Which Is Not Allowed",
    /* 406 */ "Item Being Searched For Cannot Be Found",
    /* 407 */ "Attempt To Alter Data In A Protected Register",
    /* 408 */ "Attempt To Alter Data In Protected Memory",
    /* 409 */ "Attempt To Alter Data In A Read-Only Register",
    /* 410 */ "Attempt To Exceed Memory Limitations",
    /* 411 */ "Communications Overflow",
    /* 412 */ "Illegal CPU Rack Addressing",
    /* 413 */ "Communications Error",
    /* 414 */ "The Operation Attmpeted Is Not Allowed In Run",
    /* 415 */ "Communication Overflow",
    /* 416 */ "Register Count Too Large For The Processor",
    /* 417 */ "Remote Device Inactive",
    /* 418 */ "The Rung Number Used Is Not Allowed",
    /* 419 */ "Illegal Read Parameter",
    /* 420 */ "Illegal Channel Number",
    /* 421 */ "Trying To Change A Forced Bit",
    /* 422 */ "Forcing Function Is Inhibited",
    /* 423 */ "Attempt To Alter Data In A Fenced Register",
    /* 424 */ "Attempt To Force A Non-Forcible Register",
    /* 425 */ "CPU Error, Check Register 8175",
    /* 426 */ "Rack Addressing And User Memory Overlap",
    /* 427 */ "Memory Error - Clear All Operation Required",
    /* 428 */ "Illegal Baud Rate Selected",
    /* 429 */ "Attempt To Send Message With Illegal Route",
    /* 430 */ "Attempt To Alter Protected Memory - Inhibit Coil",
    /* 431 */ "End Of File Encountered",
    /* 432 */ "Operation Not Allowed In Protected Memory",
    /* 433 */ "Data Error",
    /* 434 */ "UVPROM Memory Error",
    /* 435 */ "Write Protected",
    /* 436 */ "Replace Not Aloowed - Use Delete And Insert",
    /* 437 */ "Attempt To Skip Or Read A File Past Last File",
    /* 438 */ "Data View Protected - Cannot Read",
    /* 439 */ "Alarm Already Set",
    /* 440 */ "Hardware Memory Security In Effect; Conflict; illegal file type;",
    /* 441 */ "Illegal Register Write",
    /* 442 */ "Illegal File Number",
    /* 443 */ "Illegal Operation Attempted",
    /* 444 */ "File Not Found",
    /* 445 */ "Operation Not Allowed - DLOG Tape Operation In Progress",
    /* 446 */ "Protected File",
    /* 447 */ "Operation Not Allowed Due To Keyswitch Position",
    /* 448 */ "Programming MCR In Subroutine Area Not Allowed",
    /* 449 */ "I/O, Register Or Channel Safeguarded",
    /* 450 */ "Rack Address Not Alterable While Forcing Active",
    /* 451 */ "Missing Module",
    /* 452 */ "Illegal File Type",
    /* 453 */ "Illegal Media Format - Erase Track/Clear Memory Required",
    /* 454 */ "Illegal Mark Number",
    /* 455 */ "File Operation Aborted",
    /* 456 */ "",
    /* 457 */ "Comms Queue Buffer Forced Emptied",
    /* 458 */ "",
    /* 459 */ "Battery Low",
    /* 460 */ "Illegal Mark Number For GOTO or GOSUB",
    /* 461 */ "Mark St.Sub Cannot Be Inserted - Append Only",
    /* 462 */ "Return Rungs Not Allowed In Ladder Area",
    /* 463 */ "Mark Number Previously Used",
    /* 464 */ "Operation Not Allowed In Run - Cannot Delete Return",
    /* 465 */ "Operation Not Allowed - Cannot Delete Mark St. Sub",
    /* 466 */ "Operation Not Allowed - Cannot Delete Mark Having Return",
    /* 467 */ "Operation Not Allowed - Return Must Have Mark",
    /* 468 */ "Operation Not Allowed - Only One Return Per Mark",
    /* 469 */ "Operation Not Allowed In Run - Gosub With No Return",
    /* 470 */ "Operation Not Allowed In Run - Goto To Mark With Return",
    /* 471 */ "Operation Not Allowed In Run - Cannot Delete Mark",
    /* 472 */ "Operation Not Allowed In Run - Unused Mark Numer",
    /* 473 */ "",
    /* 474 */ "",
    /* 475 */ "",
    /* 476 */ "",
    /* 477 */ "",
    /* 478 */ "",
    /* 479 */ "Operation Not Allowed In Run With Programmable Interrupt",
    /* 480 */ "Insufficient Data",
    /* 481 */ "Unrecognized Command",
    /* 482 */ "Illegal Parameter",
    /* 483 */ "Illegal Source Parameter",
    /* 484 */ "Illegal Destination Parameter",
    /* 485 */ "Invalid Filespec",
    /* 486 */ "Invalid Input Channel",
    /* 487 */ "Invalid Output Channel",
    /* 488 */ "Device No Available",
    /* 489 */ "Serial Link Not Established",
    /* 490 */ "Hardware Read Fault",
    /* 491 */ "Hardware Write Fault",
    /* 492 */ "Read Error",
    /* 493 */ "Write Error",
    /* 494 */ "Directory Read Error",
    /* 495 */ "Directory Write Error",
    /* 496 */ "Directory Space Full",
    /* 497 */ "Device Space Full",
    /* 498 */ "File Not Found",
    /* 499 */ "File Access Denied",
    /* 500 */ "File Already Exists",
    /* 501 */ "File Already Open",
    /* 502 */ "File Format Error",
    /* 503 */ "File Wrong Type",
    /* 504 */ "Open Attempt To Open File",
    /* 505 */ "I/O Attempt To Open File",
    /* 506 */ "Write Attempt To Read Only File",
    /* 507 */ "Record Out Of Range",
    /* 508 */ "Too Many Open Files",
    /* 509 */ "Operation Aborted By User",
    /* 510 */ "Source Filespc Required",
    /* 511 */ "Destination Filespec Required",
    /* 512 */ "Maximum Open Count For File",
    /* 513 */ "Incompatible Source Device/File Type",
    /* 514 */ "Incompatible Destination Device/File Type",
    /* 515 */ "Device Timeout",
    /* 516 */ "Protected File",
    /* 517 */ "Illegal File Type",
    /* 518 */ "Illegal Device",
    /* 519 */ "File Type Required",
    /* 520 */ "Device Required",
    /* 521 */ "Channel Required",
    /* 522 */ "Route Required",
    /* 523 */ "Filename Required",
    /* 524 */ "Illegal Offset",
    /* 525 */ "Illegal Count",
    /* 526 */ "Source/Destination Cannot Be Same Device",
    /* 527 */ "Duplicate Symbol",
    /* 528 */ "File Mismatch",
    /* 529 */ "Illegal Register Address",
    /* 530 */ "Invalid File Name",
    /* 531 */ "Write Data Error",
    /* 532 */ "Insufficient Data For Write",
    /* 533 */ "",
    /* 534 */ "Invalid Read Parameter",
    /* 535 */ "Communication Parity Error",
    /* 536 */ "Busy Data Transfer or Weld In Progress",
    /* 537 */ "Communication Overrun Error",
    /* 538 */ "Communication Framing Error",
    /* 539 */ "Dropped Unexpected Reply",
    /* 540 */ "Job Space Full",
    /* 541 */ "Write Sequence Not Initiated",
    /* 542 */ "",
    /* 543 */ "Memory Full",
    /* 544 */ "",
    /* 545 */ "No Data Found",
    /* 546 */ "Cannot Stop Attached Batch Job",
    /* 547 */ "Illegal Communication To COMM Port",
    /* 548 */ "",
    /* 549 */ "Error Noted During A Transfer",
    /* 550 */ "Negitive Ack",
    /* 551 */ "Waiting For Reply",
    /* 552 */ "Waiting For Ack",
};
// The transports' own causes, codes 256.. (status_codes.h).
constexpr int32_t kFirstTransportCode = 256;
// The array has no written size, so its length follows its entries. Position alone ties a text to
// its code: entries must stay in code order without gaps, in step with the values from
// kStatusConnectionRefused on in StatusCode.
constexpr const char* kTransportTable[] = {
    /* 256 */ "Connection Refused",
    /* 257 */ "Connection Reset",
    /* 258 */ "Connection Closed By Peer",
    /* 259 */ "Host Unreachable",
    /* 260 */ "Serial Port Not Available",
};
// Five entries give 5, so the accepted codes are 256..260; another entry widens the range without
// a change to the lookup. The cast makes the count signed, like the codes it is added to and
// compared with.
constexpr int32_t kTransportCodes = static_cast<int32_t>(std::size(kTransportTable));

// Also serves as the upper bound of kModbusTable in modbusStatusText, so it must equal that
// table's 48 entries. A larger value would let the lookup read past the table.
constexpr int32_t kFirstUnnamedException = 48;
// Must stay below kFirstTransportCode: modbusStatusText tests this range first, so a higher limit
// would hide the transports' texts.
constexpr int32_t kLastUnnamedException = 255;
// The longest text needs 17 bytes: 13 for the prefix with its trailing space, 3 digits and the
// terminator.
constexpr std::size_t kUnnamedTextSize = 20;

// "Modbus Error <n>" for the exception codes past the table, built at compile time so that a
// text lives as long as the program and no caller ever shares a formatting buffer.
struct UnnamedExceptionTexts {
    // One row per code, 255 - 48 + 1 = 208 rows of 20 bytes. The rows are arrays held inside the
    // object rather than pointers, so the texts live exactly as long as the object does.
    std::array<std::array<char, kUnnamedTextSize>,
               kLastUnnamedException - kFirstUnnamedException + 1>
        texts{};
    // Because kUnnamed is constexpr, this runs during compilation. A text that outgrew its row or
    // a code outside the rows would therefore stop the build instead of corrupting memory.
    constexpr UnnamedExceptionTexts() {
        constexpr char kPrefix[] = "Modbus Error ";
        for (int32_t code = kFirstUnnamedException; code <= kLastUnnamedException; ++code) {
            // Rows count from the first unnamed code: 48 fills row 0, 200 fills row 152 and 255
            // fills row 207. modbusStatusText subtracts the same constant to find the row again.
            auto& t = texts[static_cast<std::size_t>(code - kFirstUnnamedException)];
            std::size_t n = 0;
            // Stops at the prefix's terminator without copying it, which leaves n at 13, where the
            // digits go.
            for (const char* p = kPrefix; *p; ++p)
                t[n++] = *p;
            char digits[4] = {};
            int count = 0;
            // Division yields the lowest digit first: 137 is stored as '7', '3', '1' with count 3.
            // A value of 0 would yield no digit at all, but the codes here start at 48.
            for (int32_t v = code; v > 0; v /= 10)
                digits[count++] = static_cast<char>('0' + v % 10);
            // Reads the digits backwards to restore their order, so 137 ends as "Modbus Error
            // 137".
            while (count > 0)
                t[n++] = digits[--count];
            t[n] = '\0';
        }
    }
};
// The single instance, with static storage. modbusStatusText returns pointers into its rows, so it
// must not become a local object.
constexpr UnnamedExceptionTexts kUnnamed;

}  // namespace

// Accepts any value, negative ones included. Calls that report a refusal as a negated status need
// the sign removed first: 18 gives "Modbus Timed Out", while -18 matches no range and gives the
// unknown text.
const char* modbusStatusText(int32_t code) {
    // The check against 0 keeps a negative code from indexing in front of the table.
    if (code >= 0 && code < kFirstUnnamedException) return kModbusTable[code];
    if (code >= kFirstUnnamedException && code <= kLastUnnamedException)
        return kUnnamed.texts[static_cast<std::size_t>(code - kFirstUnnamedException)].data();
    // Code 258 picks entry 2, "Connection Closed By Peer"; 261 is already past the end and falls
    // through.
    if (code >= kFirstTransportCode && code < kFirstTransportCode + kTransportCodes)
        return kTransportTable[code - kFirstTransportCode];
    return kUnknownStatusText;
}

const char* syMaxStatusText(int32_t code) {
    // Negative codes and the gap 261..399 also go this way and come back as the unknown text.
    if (code < 400) return modbusStatusText(code);
    // The limit matches the table's 153 entries, 552 - 400 + 1, and has to change together with
    // them. An entry may be an empty text, as for 456, so a caller can get "" for a code inside
    // the range.
    if (code <= 552) return kSyMaxTable[code - 400];
    // Reachable from a device's answer: SyMax::frame adds an error byte of up to 255 to 400, so
    // codes up to 655 can arrive here.
    return kUnknownStatusText;
}

}  // namespace engine
