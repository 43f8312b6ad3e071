// Byte-exact wire formats: PDUs, the RTU CRC, the ASCII LRC and the exception texts.
#include <gtest/gtest.h>

#include <vector>

#include "fieldbus/internal/modbus_pdu.h"
#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

using namespace fieldbus;
using Bytes = std::vector<uint8_t>;

// The builders fill p and return the length, and both happen before this body copies the bytes, so
// one call can build and compare.
static Bytes Pdu(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}

TEST(ModbusFrames, RtuCrcOfTheReadExampleIsC69BAndAGoodFrameChecksToZero) {
    uint8_t frame[8] = {0x11, 0x03, 0x00, 0x00, 0x00, 0x02};
    uint16_t crc = wire_checks::Crc16(frame, 6);
    frame[6] = static_cast<uint8_t>(crc & 0xFF);
    frame[7] = static_cast<uint8_t>(crc >> 8);
    EXPECT_EQ(frame[6], 0xC6);
    EXPECT_EQ(frame[7], 0x9B);
    EXPECT_EQ(wire_checks::Crc16(frame, 8), 0);
    frame[3] ^= 0x01;
    EXPECT_NE(wire_checks::Crc16(frame, 8), 0);
}

TEST(ModbusFrames, AsciiLrcOfTheReadExampleIsEA) {
    const uint8_t bytes[] = {0x11, 0x03, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(wire_checks::Lrc(bytes, sizeof bytes), 0xEA);
    EXPECT_EQ(AsciiDigitValue('e'), 0);  // lower case is not a digit to the receiver
    EXPECT_EQ(AsciiDigitValue('E'), 14);
}

TEST(ModbusFrames, RequestPdus) {
    uint8_t p[kMaxRequestPdu];
    // Builders take the address as sent, counted from 0, so 99 stands for register 100.
    EXPECT_EQ(Pdu(p, BuildReadPdu(p, 3, 0, 2)), (Bytes{3, 0, 0, 0, 2}));
    uint16_t one = 0xFF00;
    EXPECT_EQ(Pdu(p, BuildWritePdu(p, 5, 9, 1, &one)), (Bytes{5, 0, 9, 0xFF, 0}));
    uint16_t regs[] = {0x1234, 0xABCD};
    EXPECT_EQ(Pdu(p, BuildWritePdu(p, 16, 99, 2, regs)),
              (Bytes{16, 0, 99, 0, 2, 4, 0x12, 0x34, 0xAB, 0xCD}));
    // The second byte counts what follows it: 7 for a read, 7 plus 2 for a write of one register.
    EXPECT_EQ(Pdu(p, BuildReadFilePdu(p, 3, 0, 10)), (Bytes{20, 7, 6, 0, 3, 0, 0, 0, 10}));
    EXPECT_EQ(Pdu(p, BuildWriteFilePdu(p, 3, 0, 41, 1, regs)),
              (Bytes{21, 9, 3, 0, 0, 0, 41, 0, 1, 0x12, 0x34}));
}

TEST(ModbusFrames, CoilWriteByteCountsRoundUp) {
    uint8_t p[kMaxRequestPdu];
    uint8_t bits[3] = {0xFF, 0xFF, 0x01};
    // Six fixed bytes end with the byte count at p[5]. Sixteen coils fill two bytes exactly; the
    // seventeenth needs a third.
    EXPECT_EQ(BuildWritePdu(p, 15, 0, 16, bits), 6u + 2u);
    EXPECT_EQ(p[5], 2);
    EXPECT_EQ(BuildWritePdu(p, 15, 0, 17, bits), 6u + 3u);
    EXPECT_EQ(p[5], 3);
}

TEST(ModbusFrames, PackedBitsReplyLayout) {
    // Points 1..8 in the high byte of the first word, 9..16 in its low byte.
    const uint8_t data[] = {0x01, 0x80, 0x03};
    // The filler shows that the low byte of the last word, which has no data, is set to 0 and not
    // left as it was.
    uint16_t words[2] = {0xEEEE, 0xEEEE};
    CopyPackedBitsOut(data, 3, 2, words);
    EXPECT_EQ(words[0], 0x0180);
    EXPECT_EQ(words[1], 0x0300);  // the byte past the reply is not read
}

TEST(ModbusFrames, ExceptionTexts) {
    EXPECT_STREQ(ModbusExceptionText(2), "ILLEGAL DATA ADDRESS");
    EXPECT_STREQ(ModbusExceptionText(11), "DOWNSTREAM DEVICE DIDN'T RESPOND");
    EXPECT_STREQ(ModbusExceptionText(12), "NO FREE MASTER PATH");
    // Codes without a text give a null pointer, so test the result before printing it.
    EXPECT_EQ(ModbusExceptionText(0), nullptr);
    EXPECT_EQ(ModbusExceptionText(13), nullptr);
}
