// Modbus request PDUs (function code first) for the register operations.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fieldbus {

// Largest request PDU: function 16 or 21 with the most registers below, with room to spare.
constexpr size_t kMaxRequestPdu = 264;

// The most registers one request can carry, as a Modbus PDU holds at most 253 bytes: function 16
// sends 2 bytes a register after its byte count (123), function 21 its request length, 7 + 2
// bytes a register, in one byte that may not exceed 251 (122). More would be refused by any
// device, and past 127 and 124 the byte counts would no longer fit their byte.
constexpr unsigned kMaxWriteRegisters = 123;
constexpr unsigned kMaxWriteFileRegisters = 122;

// Functions 1 to 4: address and count.
size_t BuildReadPdu(uint8_t* pdu, uint8_t function, uint16_t address, uint16_t count);
// Function 5 or 6: `data` holds one host-order value. Function 15: `data` holds (count + 7) / 8
// packed bytes. Function 16: `data` holds `count` host-order words.
size_t BuildWritePdu(uint8_t* pdu, uint8_t function, uint16_t address, uint16_t count,
                     const void* data);
// Function 20 with reference type 6.
size_t BuildReadFilePdu(uint8_t* pdu, uint16_t file, uint16_t record, uint16_t count);
// Function 21 with the given reference type.
size_t BuildWriteFilePdu(uint8_t* pdu, uint8_t referenceType, uint16_t file, uint16_t record,
                         uint16_t count, const uint16_t* words);

// Copies `count` big-endian words out of a reply into host order.
void CopyWordsOut(const uint8_t* data, unsigned count, uint16_t* words);
// Coil and input replies: data bytes taken in pairs, the first of a pair the high byte.
void CopyPackedBitsOut(const uint8_t* data, unsigned byteCount, unsigned wordCount,
                       uint16_t* words);

// Whether a write reply's PDU is the echo a device sends for the request: the whole request for
// functions 5, 6 and 21, function, address and count for 15 and 16. Only an echo confirms that
// the device wrote what was sent.
bool WriteEchoMatches(const uint8_t* request, size_t requestLen, const uint8_t* reply,
                      size_t replyLen);

// Words delivered by a read of `count` points or registers of the function.
inline unsigned WordsForRead(uint8_t function, unsigned count) {
    return function <= 2 ? (count + 15) / 16 : count;
}
// Byte count a read reply must announce.
inline unsigned ReplyByteCount(uint8_t function, unsigned count) {
    return function <= 2 ? (count + 7) / 8 : 2 * count;
}

}  // namespace fieldbus
