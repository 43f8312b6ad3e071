/*
 * Puts a Modbus PDU into words by its function code, with one switch for requests and one for
 * replies. In both, a case that finds too few bytes for the fields it reads breaks out of the
 * switch to a shared "cut short" ending, while an unknown function is just named by number. Point
 * ranges go through Range, which turns wire addresses into register numbers. Only requests carry
 * the unit, and values written or read are not shown.
 */
#include "traffic/pdu_summary.h"

#include <string>

namespace traffic {

namespace {

// High byte first, as Modbus sends its 16-bit fields. The caller must have checked that both bytes
// are there.
unsigned Get16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

// The table a function works on, as register numbers are written ("4x 100").
const char* TableOf(unsigned function) {
    // The default serves the holding register functions 3, 6 and 16; 22 and 23 name "4x"
    // themselves.
    switch (function) {
        case 1:
        case 5:
        case 15:
            return "0x";
        case 2:
            return "1x";
        case 4:
            return "3x";
        default:
            return "4x";
    }
}

// "4x 100..119" for `count` points from wire address `address` (register numbers count from 1).
std::string Range(const char* table, unsigned address, unsigned count) {
    std::string s = table;
    s += ' ';
    s += std::to_string(address + 1);
    // Address 99 with count 20 gives "100..119": the last number is address + count, as numbering
    // from 1 cancels the usual minus one. A count of 0 has no last point, so it reads "4x 100
    // count 0".
    if (count != 1) {
        s += count == 0 ? " count " : "..";
        s += std::to_string(count == 0 ? 0 : address + count);
    }
    return s;
}

std::string WithUnit(std::string s, int unit) {
    if (unit != kNoUnit) s += " unit " + std::to_string(unit);
    return s;
}

std::string FunctionWords(unsigned function) {
    return "function " + std::to_string(function);
}

// The first sub-request of a file record request: "6x file 4 record 0..9", and how many follow.
std::string FileRecords(const std::uint8_t* pdu, std::size_t length, bool write) {
    // pdu[1] is the byte count of the sub-requests; one takes 7 bytes, namely a reference type and
    // three 16-bit fields. The empty result makes the caller report the request as cut short.
    if (length < 2 || length < 2u + pdu[1] || pdu[1] < 7) return "";
    const std::uint8_t* sub = pdu + 2;
    const unsigned file = Get16(sub + 1), record = Get16(sub + 3), words = Get16(sub + 5);
    std::string s = "6x file " + std::to_string(file) + " record " + std::to_string(record);
    if (words != 1) s += " length " + std::to_string(words);
    if (write) {
        // A write sub-request carries its data after the 7 bytes, so sizes vary and the rest
        // cannot be counted from the total alone. Read sub-requests are all 7 bytes: a byte count
        // of 21 gives "and 2 more".
        const std::size_t step = 7 + 2 * static_cast<std::size_t>(words);
        if (pdu[1] > step) s += " and more";
    } else if (pdu[1] > 7) {
        s += " and " + std::to_string((pdu[1] - 7) / 7) + " more";
    }
    return s;
}

}  // namespace

// The trace's own names. The link library's error texts (fieldbus/modbus_wire.cpp) and the
// desktop's status texts (desktop/engine/status_texts.cpp) word several of these codes
// differently, and users see each program's words: each keeps its own table.
const char* exceptionName(unsigned code) {
    // Indexed by code - 1, so the order matters; the nullptr holds the place of code 9, which has
    // no name.
    static const char* const kNames[] = {
        "Illegal Function",
        "Illegal Data Address",
        "Illegal Data Value",
        "Slave Device Failure",
        "Acknowledge",
        "Slave Device Busy",
        "Negative Acknowledge",
        "Memory Parity Error",
        nullptr,
        "Gateway Path Unavailable",
        "Gateway Target Failed To Respond",
    };
    return code >= 1 && code <= 11 ? kNames[code - 1] : nullptr;
}

// A new case must test the length before it reads a field and break when it is short; returning
// skips the "cut short" ending.
std::string requestSummary(const std::uint8_t* pdu, std::size_t length, int unit) {
    if (length == 0) return WithUnit("empty request", unit);
    const unsigned fn = pdu[0];
    switch (fn) {
        case 1:
        case 2:
        case 3:
        case 4:
            // Function, address and count make five bytes.
            if (length < 5) break;
            return WithUnit("read " + Range(TableOf(fn), Get16(pdu + 1), Get16(pdu + 3)), unit);
        case 5:
        case 6:
            if (length < 5) break;
            return WithUnit("write " + Range(TableOf(fn), Get16(pdu + 1), 1), unit);
        case 7:
            return WithUnit("read exception status", unit);
        case 8:
            if (length < 3) break;
            return WithUnit("diagnostics " + std::to_string(Get16(pdu + 1)), unit);
        case 15:
        case 16:
            if (length < 5) break;
            return WithUnit("write " + Range(TableOf(fn), Get16(pdu + 1), Get16(pdu + 3)), unit);
        case 17:
            return WithUnit("report slave id", unit);
        case 20:
        case 21: {
            // Length tests for both file functions are inside FileRecords, which answers with an
            // empty string when they fail.
            std::string records = FileRecords(pdu, length, fn == 21);
            if (records.empty()) break;
            return WithUnit((fn == 20 ? "read " : "write ") + records, unit);
        }
        case 22:
            if (length < 7) break;
            return WithUnit("mask write " + Range("4x", Get16(pdu + 1), 1), unit);
        case 23:
            // Function and four 16-bit fields: read address and count, then write address and
            // count.
            if (length < 9) break;
            return WithUnit("read " + Range("4x", Get16(pdu + 1), Get16(pdu + 3)) + " write " +
                                Range("4x", Get16(pdu + 5), Get16(pdu + 7)),
                            unit);
        default:
            return WithUnit(FunctionWords(fn), unit);
    }
    return WithUnit(FunctionWords(fn) + " cut short", unit);
}

std::string replySummary(const std::uint8_t* pdu, std::size_t length) {
    if (length == 0) return "empty reply";
    const unsigned fn = pdu[0];
    // The high bit of the function marks an exception, with the code in the next byte: 83 02 gives
    // "exception 2 Illegal Data Address". A code without a name shows its number alone.
    if (fn & 0x80) {
        if (length < 2) return "exception cut short";
        std::string s = "exception " + std::to_string(pdu[1]);
        if (const char* name = exceptionName(pdu[1])) s += std::string(" ") + name;
        return s;
    }
    switch (fn) {
        case 1:
        case 2:
            if (length < 2) break;
            // The reply holds packed bits and a byte count, not the number of points asked for, so
            // only bytes can be told.
            return "reply " + std::to_string(pdu[1]) + (pdu[1] == 1 ? " byte" : " bytes") +
                   (fn == 1 ? " of coils" : " of inputs");
        case 3:
        case 4:
        case 23:
            if (length < 2) break;
            // Taken from the byte count field, not from the data present: 40 gives 20 registers.
            return "reply " + std::to_string(pdu[1] / 2) +
                   (pdu[1] / 2 == 1 ? " register" : " registers");
        case 5:
        case 6:
            if (length < 5) break;
            return "reply write " + Range(TableOf(fn), Get16(pdu + 1), 1);
        case 15:
        case 16:
            if (length < 5) break;
            return "reply write " + Range(TableOf(fn), Get16(pdu + 1), Get16(pdu + 3));
        case 7:
            if (length < 2) break;
            return "reply exception status " + std::to_string(pdu[1]);
        case 8:
            if (length < 3) break;
            return "reply diagnostics " + std::to_string(Get16(pdu + 1));
        case 20:
            if (length < 2) break;
            return "reply " + std::to_string(pdu[1]) + " bytes of records";
        case 21:
            // Reads nothing past the function code, so no length test is needed.
            return "reply write 6x";
        case 22:
            if (length < 3) break;
            return "reply mask write " + Range("4x", Get16(pdu + 1), 1);
        default:
            return "reply " + FunctionWords(fn);
    }
    return "reply " + FunctionWords(fn) + " cut short";
}

}  // namespace traffic
