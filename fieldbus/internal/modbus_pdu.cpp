#include "fieldbus/internal/modbus_pdu.h"

#include <cstring>

#include "fieldbus/modbus_wire.h"

namespace fieldbus {

size_t BuildReadPdu(uint8_t* pdu, uint8_t function, uint16_t address, uint16_t count) {
    pdu[0] = function;
    Put16(pdu + 1, address);
    Put16(pdu + 3, count);
    return 5;
}

size_t BuildWritePdu(uint8_t* pdu, uint8_t function, uint16_t address, uint16_t count,
                     const void* data) {
    pdu[0] = function;
    Put16(pdu + 1, address);
    if (function == kFnWriteCoil || function == kFnWriteRegister) {
        uint16_t value;
        std::memcpy(&value, data, sizeof value);
        Put16(pdu + 3, value);
        return 5;
    }
    Put16(pdu + 3, count);
    if (function == kFnWriteCoils) {
        size_t bytes = (count + 7u) / 8u;
        pdu[5] = static_cast<uint8_t>(bytes);
        std::memcpy(pdu + 6, data, bytes);
        return 6 + bytes;
    }
    const auto* words = static_cast<const uint16_t*>(data);
    pdu[5] = static_cast<uint8_t>(2 * count);
    for (unsigned i = 0; i < count; ++i)
        Put16(pdu + 6 + 2 * i, words[i]);
    return 6 + 2u * count;
}

size_t BuildReadFilePdu(uint8_t* pdu, uint16_t file, uint16_t record, uint16_t count) {
    pdu[0] = kFnReadFileRecord;
    pdu[1] = 7;
    pdu[2] = 6;
    Put16(pdu + 3, file);
    Put16(pdu + 5, record);
    Put16(pdu + 7, count);
    return 9;
}

size_t BuildWriteFilePdu(uint8_t* pdu, uint8_t referenceType, uint16_t file, uint16_t record,
                         uint16_t count, const uint16_t* words) {
    pdu[0] = kFnWriteFileRecord;
    pdu[1] = static_cast<uint8_t>(2 * count + 7);
    pdu[2] = referenceType;
    Put16(pdu + 3, file);
    Put16(pdu + 5, record);
    Put16(pdu + 7, count);
    for (unsigned i = 0; i < count; ++i)
        Put16(pdu + 9 + 2 * i, words[i]);
    return 9 + 2u * count;
}

void CopyWordsOut(const uint8_t* data, unsigned count, uint16_t* words) {
    for (unsigned i = 0; i < count; ++i)
        words[i] = Get16(data + 2 * i);
}

void CopyPackedBitsOut(const uint8_t* data, unsigned byteCount, unsigned wordCount,
                       uint16_t* words) {
    for (unsigned i = 0; i < wordCount; ++i) {
        uint8_t hi = 2 * i < byteCount ? data[2 * i] : 0;
        uint8_t lo = 2 * i + 1 < byteCount ? data[2 * i + 1] : 0;
        words[i] = static_cast<uint16_t>((hi << 8) | lo);
    }
}

bool WriteEchoMatches(const uint8_t* request, size_t requestLen, const uint8_t* reply,
                      size_t replyLen) {
    if (requestLen < 1) return false;
    const bool headerOnly = request[0] == 15 || request[0] == 16;
    const size_t echoLen = headerOnly ? 5 : requestLen;
    return requestLen >= echoLen && replyLen == echoLen &&
           std::memcmp(request, reply, echoLen) == 0;
}

}  // namespace fieldbus
