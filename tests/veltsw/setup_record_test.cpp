/*
 * Checks the fixed-size byte form of a SetupRecord: the defaults at their offsets, the way back
 * through DecodeSetup, and saving to and loading from a file. The encoding tests work on local
 * buffers. The file functions work on the shared State().setup, so the read-back test fills it
 * before saving and resets it before the loads it compares, which shows whether the values came
 * from the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "veltsw/setup_record.h"
#include "veltsw/setup_screens.h"
#include "veltsw/veltsw_state.h"

using namespace veltsw;

namespace {

// Puts the word together low byte first, whatever the host's byte order. It also reads b[off + 1],
// so off must leave room for two bytes.
uint16_t At(const uint8_t* b, size_t off) {
    return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

TEST(SetupRecordTest, DefaultsAtTheirOffsets) {
    uint8_t b[kSetupBytes];
    EncodeSetup(SetupRecord(), b);
    const struct {
        size_t offset;
        uint16_t value;
    } expected[] = {{0x00, 1},   {0x02, 0},   {0x06, 13}, {0x08, 1}, {0x0A, 0}, {0x0C, 1},
                    {0x0E, 0},   {0x10, 0},   {0x28, 13}, {0x2A, 1}, {0x2C, 0}, {0x2E, 0},
                    {0x5A, 0},   {0x5C, 1},   {0x5E, 20}, {0x60, 1}, {0x62, 1}, {0x64, 0},
                    {0x66, 500}, {0x68, 502}, {0x6A, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(At(b, e.offset), e.value) << "offset 0x" << std::hex << e.offset;
    // The length is given explicitly so that the comparison covers the closing zero byte; a plain
    // C string would end before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 0x30), 9),
              std::string("EDIT.COM\0", 9));
    EXPECT_EQ(kBaudRates[13], 9600);
}

TEST(SetupRecordTest, RoundTripIsByteExact) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        uint8_t in[kSetupBytes];
        for (uint8_t& byte : in)
            byte = static_cast<uint8_t>(rng());
        // Only the route count is held to 0 to 8, since DecodeSetup cuts a larger one and the
        // bytes would then differ. The other bytes stay random, so the round trip may not lose or
        // tidy up any of them.
        in[0x10] = static_cast<uint8_t>(rng() % 9);  // a route of at most eight drops
        in[0x11] = 0;
        uint8_t out[kSetupBytes];
        EncodeSetup(DecodeSetup(in), out);
        ASSERT_EQ(std::memcmp(in, out, kSetupBytes), 0) << "trial " << trial;
    }
}

TEST(SetupRecordTest, ForeignRouteCountIsCutAndHostIsBounded) {
    uint8_t in[kSetupBytes];
    // No zero byte ends the host text here, so HostText has to stop at kHostBytes by itself.
    std::memset(in, 'x', sizeof in);
    in[0x10] = 0xFF;
    in[0x11] = 0xFF;
    const SetupRecord s = DecodeSetup(in);
    EXPECT_EQ(s.route.count, 8);
    EXPECT_EQ(HostText(s), std::string(kHostBytes, 'x'));
}

TEST(SetupRecordTest, FileWriteAndReadBack) {
    const std::string path = ::testing::TempDir() + "setup_record_test.stp";
    State().setup = SetupRecord();
    State().setup.connectionType = kConnectModbusTcp;
    SetHostText(&State().setup, "plc-7.example");
    State().setup.route = {1, {17}};
    bool opened = false;
    ASSERT_TRUE(WriteSetupFile(path, &opened));
    EXPECT_EQ(std::filesystem::file_size(path), kSetupBytes);
    const SetupRecord written = State().setup;
    State().setup = SetupRecord();
    EXPECT_EQ(ReadSetupFile(path), 1);
    EXPECT_TRUE(State().setup == written);

    // A short file reads as 0 and changes nothing; a missing one as -1.
    std::filesystem::resize_file(path, 100);
    State().setup = SetupRecord();
    EXPECT_EQ(ReadSetupFile(path), 0);
    EXPECT_TRUE(State().setup == SetupRecord());
    std::remove(path.c_str());
    EXPECT_EQ(ReadSetupFile(path), -1);
    // A directory that does not exist cannot be written.
    EXPECT_FALSE(WriteSetupFile(::testing::TempDir() + "no/such/dir/VELTSW.STP", &opened));
    EXPECT_FALSE(opened);
}

// A write the disk refuses shows only when the file is closed: the save still fails.
TEST(SetupRecordTest, AFullDiskFailsTheSave) {
    bool opened = false;
    // /dev/full is a Linux device that opens normally but refuses writes for lack of space, so
    // opened is true here although the save fails.
    EXPECT_FALSE(WriteSetupFile("/dev/full", &opened));
    EXPECT_TRUE(opened);
}

}  // namespace
