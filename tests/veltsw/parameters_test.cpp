/*
 * Checks the parameter words without a console: NormaliseParameters pulls single values into the
 * set a module type allows, and EncodeVlt and DecodeVlt turn a block and its type into file bytes
 * and back. The tests fill their own local blocks, so they share no state and can run in any
 * order. A refused decode has to leave the caller's block and type as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "veltsw/parameters.h"

using namespace veltsw;

namespace {

TEST(ParametersTest, NormaliseBringsValuesIntoTheAllowedSets) {
    // A drop out of range on either side becomes 1, and a Network Id above 255 becomes 0. Baud and
    // parity indices move up instead, and start over at the first allowed value when none is left
    // above.
    struct Case {
        int type;
        int word;
        uint16_t before;
        uint16_t after;
    } cases[] = {
        {kTypeR, kWordDrop, 0, 1},          {kTypeR, kWordDrop, 99, 99},
        {kTypeR, kWordDrop, 100, 1},        {kTypeT, kWordDrop, 31, 31},
        {kTypeT, kWordDrop, 32, 1},         {kTypeR, kWordNetworkId, 256, 0},
        {kTypeR, kWordNetworkId, 255, 255}, {kTypeR, kWordBaud1, 2, 4},  // 110 -> 150
        {kTypeR, kWordBaud2, 2, 7},                                      // 110 -> 1200
        {kTypeT, kWordBaud2, 2, 5},                                      // 110 -> 300
        {kTypeT, kWordBaud1, 14, 15},                                    // 14400 -> 19200
        {kTypeR, kWordBaud1, 16, 0},   // past the table: the first allowed value
        {kTypeR, kWordParity1, 1, 2},  // ODD -> EVEN
        {kTypeT, kWordParity2, 1, 1},       {kTypeT, kWordParity2, 3, 0},
    };
    for (const Case& c : cases) {
        ParameterBlock block;
        DefaultParameters(block);
        block[c.word] = c.before;
        NormaliseParameters(c.type, block);
        EXPECT_EQ(block[c.word], c.after)
            << "type " << c.type << " word " << c.word << " from " << c.before;
    }
}

TEST(ParametersTest, VltRoundTripAndShortForm) {
    ParameterBlock block;
    // Each word gets a different value, so swapped words would show. With 66 words the largest is
    // 65 * 997 = 64805, which still fits 16 bits.
    for (int i = 0; i < kParamWords; ++i)
        block[i] = static_cast<uint16_t>(i * 997);
    std::vector<uint8_t> bytes = EncodeVlt(block, kTypeT);
    // 2 bytes of format number, 66 words of 2 bytes and 4 bytes of type: 2 + 132 + 4 = 138.
    ASSERT_EQ(bytes.size(), 138u);
    EXPECT_EQ(bytes[0], 0xE9);  // 1001, little-endian
    EXPECT_EQ(bytes[1], 0x03);
    // Word 3 is 2991, or 0x0BAF, so byte 8 holds 0xAF and byte 9 holds 0x0B.
    EXPECT_EQ(bytes[2 + 2 * 3], (3 * 997) & 0xFF);  // the words little-endian too
    EXPECT_EQ(bytes[3 + 2 * 3], (3 * 997) >> 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 134, bytes.end()),
              std::vector<uint8_t>({kTypeT, 0, 0, 0}));  // the type: 32 bits, little-endian
    ParameterBlock back = {};
    int type = 0;
    ASSERT_EQ(DecodeVlt(bytes, back, &type), VltResult::kLoaded);
    EXPECT_EQ(std::memcmp(block, back, sizeof block), 0);
    EXPECT_EQ(type, kTypeT);
    // Without the type the file loads as type 1.
    bytes.resize(134);
    // Cleared so that the comparison cannot pass on the words of the first decode. type still
    // holds kTypeT from it, so finding kTypeR below proves that it was written.
    std::fill(std::begin(back), std::end(back), 0);
    ASSERT_EQ(DecodeVlt(bytes, back, &type), VltResult::kLoaded);
    EXPECT_EQ(std::memcmp(block, back, sizeof block), 0);
    EXPECT_EQ(type, kTypeR);
}

TEST(ParametersTest, BadFilesLoadNothing) {
    ParameterBlock block;
    DefaultParameters(block);
    const std::vector<uint8_t> good = EncodeVlt(block, kTypeR);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        VltResult result;
    };
    std::vector<uint8_t> otherFormat = good;
    otherFormat[0] = 0xEA;
    std::vector<uint8_t> cut(good.begin(), good.begin() + 100);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> foreignType = good;
    foreignType[134] = kTypeT + 1;  // the first type this program does not know
    std::vector<uint8_t> farType = good;
    // The low byte still holds kTypeR, so a decoder that looked at that byte alone would accept
    // the file.
    farType[137] = 1;  // a type above 2^24: the high byte counts
    const Case cases[] = {{"another format number", otherFormat, VltResult::kIncompatible},
                          {"truncated", cut, VltResult::kUnreadable},
                          {"one byte", {0xE9}, VltResult::kUnreadable},
                          {"oversized", longer, VltResult::kUnreadable},
                          {"unknown module type", foreignType, VltResult::kIncompatible},
                          {"module type with a high byte", farType, VltResult::kIncompatible}};
    for (const Case& c : cases) {
        // The block and the type start with marker values, so even a partial write before the
        // refusal would be seen.
        ParameterBlock memory;
        std::fill(std::begin(memory), std::end(memory), 0x5A5A);
        int type = 77;
        EXPECT_EQ(DecodeVlt(c.bytes, memory, &type), c.result) << c.what;
        EXPECT_TRUE(std::all_of(std::begin(memory), std::end(memory), [](uint16_t w) {
            return w == 0x5A5A;
        })) << c.what;
        EXPECT_EQ(type, 77) << c.what;
    }
}

}  // namespace
