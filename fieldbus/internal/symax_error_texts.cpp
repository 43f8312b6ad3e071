/*
 * Turns a Sy/Max code into a fixed English text by using the code itself as the index into one
 * constant table. A bounds check comes first and sends every number past the table's end to a
 * single fallback text, so a caller gets a usable string for whatever number it passes. The
 * register operations call it through their SetCodeText helper, which prints the number in front
 * of the text. The table is never written after start-up, so lookups need no lock and may come
 * from different threads. Position alone ties a text to its code, which makes the order of the
 * entries part of the protocol.
 */
#include "fieldbus/internal/symax_error_texts.h"

#include <iterator>

namespace fieldbus {

namespace {

// Codes 0 to 136 are the controllers' own; 137 to 172 are the network errors of the adapter
// card, kept after them.
const char* const kTexts[] = {
    "No Error",                                         // 0
    "Illegal Opcode",                                   // 1
    "Illegal Intermediate Code",                        // 2
    "Illegal Address",                                  // 3
    "Illegal Rack Address",                             // 4
    "Instruction Not Allowed",                          // 5
    "Item Not Found",                                   // 6
    "Protected Register",                               // 7
    "Protected Memory",                                 // 8
    "Read-only Register",                               // 9
    "Memory Limitation",                                // 10
    "Communications Overflow",                          // 11
    "Illegal CPU Rack Addressing",                      // 12
    "Communications Error",                             // 13
    "Not Allowed In RUN",                               // 14
    "Communications Overflow",                          // 15
    "Register Count Too Large",                         // 16
    "Remote Device Inactive",                           // 17
    "Rung Number Not Allowed",                          // 18
    "Illegal Read Parameter",                           // 19
    "Illegal Channel Number",                           // 20
    "Changing Forced Bit",                              // 21
    "Forcing Inhibited",                                // 22
    "Fenced Register",                                  // 23
    "Forcing Non-forcible Register",                    // 24
    "CPU Error",                                        // 25
    "Rack Addressing Overlaps User Memory",             // 26
    "Memory Error",                                     // 27
    "Illegal Baud Rate",                                // 28
    "Illegal Route",                                    // 29
    "Inhibit Coil In Protected Memory",                 // 30
    "End Of File",                                      // 31
    "Protected Memory",                                 // 32
    "Data Error",                                       // 33
    "UVPROM Memory Error",                              // 34
    "Write Protected",                                  // 35
    "Replace Not Allowed",                              // 36
    "Past Last File",                                   // 37
    "View Protected",                                   // 38
    "Alarm Already Set",                                // 39
    "Hardware Memory Security In Effect",               // 40
    "Illegal Register Write",                           // 41
    "Illegal File Number",                              // 42
    "Illegal Operation",                                // 43
    "File Not Found",                                   // 44
    "Not Allowed During DLOG Tape",                     // 45
    "Protected File",                                   // 46
    "Not Allowed Due To Keyswitch Position",            // 47
    "Programming MCR In Subroutine Area Not Allowed",   // 48
    "I/O, Register Or Channel Safeguarded",             // 49
    "Rack Address Not Alterable While Forcing Active",  // 50
    "Missing Module",                                   // 51
    "Illegal File Type",                                // 52
    "Illegal Media Format",                             // 53
    "Illegal Mark Number",                              // 54
    "File Operation Aborted",                           // 55
    "COMMS Queue Buffer Forced Emptied",                // 56
    "Battery Low",                                      // 57
    "Illegal Mark Number For GOTO Or GOSUB",            // 58
    "Mark St.Sub Cannot Be Inserted",                   // 59
    "Return Rungs Not Allowed In Ladder Area",          // 60
    "Mark Number Previously Used",                      // 61
    "Cannot Delete Mark St.Sub",                        // 62
    "Cannot Delete Mark Having Return",                 // 63
    "Return Must Have Mark",                            // 64
    "Only One Return Per Mark",                         // 65
    "GOSUB Without Return",                             // 66
    "GOTO Mark Without Return",                         // 67
    "Cannot Delete Mark",                               // 68
    "Unused Mark Number",                               // 69
    "Not Allowed In RUN With Programmable Interrupt",   // 70
    "Insufficient Data",                                // 71
    "Unrecognized Command",                             // 72
    "Illegal Parameter",                                // 73
    "Illegal Source Parameter",                         // 74
    "Illegal Destination Parameter",                    // 75
    "Invalid Filespec",                                 // 76
    "Invalid Input Channel",                            // 77
    "Invalid Output Channel",                           // 78
    "Device Not Available",                             // 79
    "Serial Link Not Established",                      // 80
    "Hardware Read Fault",                              // 81
    "Hardware Write Fault",                             // 82
    "Read Error",                                       // 83
    "Write Error",                                      // 84
    "Directory Read Error",                             // 85
    "Directory Write Error",                            // 86
    "Directory Space Full",                             // 87
    "Device Space Full",                                // 88
    "File Not Found",                                   // 89
    "File Access Denied",                               // 90
    "File Already Exists",                              // 91
    "File Already Open",                                // 92
    "File Format Error",                                // 93
    "File Wrong Type",                                  // 94
    "Open Attempt To Open File",                        // 95
    "I/O Attempt To Open File",                         // 96
    "Write Attempt To Read-only File",                  // 97
    "Record Out Of Range",                              // 98
    "Too Many Open Files",                              // 99
    "Operation Aborted By User",                        // 100
    "Source Filespec Required",                         // 101
    "Destination Filespec Required",                    // 102
    "Maximum Open Count For File",                      // 103
    "Incompatible Source Device/File Type",             // 104
    "Incompatible Destination Device/File Type",        // 105
    "Device Timeout",                                   // 106
    "Protected File",                                   // 107
    "Illegal File Type",                                // 108
    "Illegal Device",                                   // 109
    "File Type Required",                               // 110
    "Device Required",                                  // 111
    "Channel Required",                                 // 112
    "Route Required",                                   // 113
    "Filename Required",                                // 114
    "Illegal Offset",                                   // 115
    "Illegal Count",                                    // 116
    "Source/Destination Cannot Be Same",                // 117
    "Duplicate Symbol",                                 // 118
    "File Mismatch",                                    // 119
    "Invalid Register Address",                         // 120
    "Invalid File Name",                                // 121
    "Write Data Error",                                 // 122
    "Insufficient Data For Write",                      // 123
    "Invalid Read Parameter",                           // 124
    "Communication Parity Error",                       // 125
    "Busy Data Transfer Or Weld In Progress",           // 126
    "Communication Overrun Error",                      // 127
    "Communication Framing Error",                      // 128
    "Dropped Unexpected Reply",                         // 129
    "Job Space Full",                                   // 130
    "Write Sequence Not Initiated",                     // 131
    "Memory Full",                                      // 132
    "No Data Found",                                    // 133
    "Cannot Stop Attached Batch Job",                   // 134
    "Illegal Communication To COMM Port",               // 135
    "Error Noted During A Transfer",                    // 136
    "Bad send or status buffer size",                   // 137
    "SA85 error 2",                                     // 138
    "Invalid NetBIOS command",                          // 139
    "SA85 error 4",                                     // 140
    "Timeout expired",                                  // 141
    "SA85 error 7",                                     // 142
    "Bad SA85 data path",                               // 143
    "SA85 out of internal memory",                      // 144
    "Session closed",                                   // 145
    "Command has been closed",                          // 146
    "SA85 error 12",                                    // 147
    "Name already exists for this PC",                  // 148
    "Local name table full",                            // 149
    "Can't delete name",                                // 150
    "SA85 error 16",                                    // 151
    "Local session table full",                         // 152
    "Remote unit not listening for call",               // 153
    "Bad NCB_NUM",                                      // 154
    "Remote node not replying",                         // 155
    "No such local name",                               // 156
    "Name in use elsewhere",                            // 157
    "Name incorrectly deleted",                         // 158
    "Session aborted abnormally",                       // 159
    "Two or more identical names in use",               // 160
    "Bad NetBIOS packet",                               // 161
    "SA85 error 27",                                    // 162
    "SA85 error 28",                                    // 163
    "SA85 error 29",                                    // 164
    "SA85 error 30",                                    // 165
    "SA85 error 31",                                    // 166
    "SA85 error 32",                                    // 167
    "Network card is busy",                             // 168
    "Too many NetBIOS commands queued",                 // 169
    "Bad NCB_LANA_NUM",                                 // 170
    "Command finished while cancelling",                // 171
    "Command can't be cancelled",                       // 172
};

}  // namespace

// The result points to a string literal: it is never null, stays valid for the life of the program
// and must not be freed or changed. The limit is taken from the table's own size, so adding texts
// at the end moves it without an edit here. With the present 173 entries, code 172 gives "Command
// can't be cancelled" and code 173 gives the fallback. Because the parameter is unsigned, a
// negative number passed by mistake turns into a very large one and also gets the fallback. Code 0
// is an ordinary entry and reads "No Error".
const char* SymaxErrorText(unsigned code) {
    // Codes 173 to 255 have no meaning of their own; the caller still shows the number.
    if (code >= std::size(kTexts)) return "Unknown Error Code";
    // The index needs no offset, so an entry put in or taken out in the middle shifts every later
    // code: without entry 15, code 16 would read "Remote Device Inactive" instead of "Register
    // Count Too Large". A lost comma does the same without a compile error, since adjacent
    // literals join into one. The numbers beside the entries are comments that nothing checks.
    // Several texts occur twice, such as "File Not Found" for 44 and 89 or "Protected Memory" for
    // 8 and 32, so a text cannot be mapped back to one code and messages need the number as well.
    return kTexts[code];
}

}  // namespace fieldbus
