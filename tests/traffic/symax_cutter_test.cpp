// A Sy/Max byte stream cut into the frames a trace shows, one byte at a time.
#include "traffic/symax_cutter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "traffic/symax_summary.h"
#include "traffic/trace_line.h"

namespace traffic {
namespace {

std::vector<std::string> Cut(const std::string& hex, bool crc, bool flush = true) {
    SymaxCutter cutter;
    std::vector<std::string> frames;
    auto emit = [&](const std::vector<std::uint8_t>& f) {
        frames.push_back(hexBytes(f.data(), f.size()));
    };
    std::istringstream in(hex);
    unsigned v;
    while (in >> std::hex >> v)
        cutter.add(static_cast<std::uint8_t>(v), crc, emit);
    if (flush) cutter.flush(emit);
    return frames;
}

TEST(SymaxCutter, FramesLinkCharactersFillAndStrays) {
    // A frame whose body holds a doubled DLE and a DLE ETX pair as data, then fill, an
    // enquiry, the acknowledgement and a stray byte.
    EXPECT_EQ(Cut("10 01 11 00 01 10 02 86 10 10 03 10 03 AD FE FE FE 10 05 10 11 55", false),
              (std::vector<std::string>{"10 01 11 00 01 10 02 86 10 10 03 10 03 AD", "FE FE FE",
                                        "10 05", "10 11", "55"}));
    // Two check bytes in CRC mode; a fill run that nothing followed ends only at the flush.
    EXPECT_EQ(Cut("10 01 12 10 02 00 10 03 B5 98 FE FE", true),
              (std::vector<std::string>{"10 01 12 10 02 00 10 03 B5 98", "FE FE"}));
    EXPECT_EQ(Cut("FE FE", true, false), std::vector<std::string>{});
    // A frame started again inside an unfinished one keeps only the new one.
    EXPECT_EQ(Cut("10 01 11 00 10 01 12 10 02 00 10 03 AD", false),
              (std::vector<std::string>{"10 01 12 10 02 00 10 03 AD"}));
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    unsigned v;
    while (in >> std::hex >> v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(SymaxFrameGood, BlockCheckAndCrc) {
    EXPECT_TRUE(symaxFrameGood(Bytes("10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AD"), false));
    EXPECT_FALSE(symaxFrameGood(Bytes("10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AE"), false));
    EXPECT_FALSE(symaxFrameGood(Bytes("10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AD"), true));
    EXPECT_TRUE(
        symaxFrameGood(Bytes("10 01 12 00 01 10 02 86 05 00 00 00 10 10 12 34 10 03 B5 98"), true));
    EXPECT_FALSE(
        symaxFrameGood(Bytes("10 01 12 00 01 10 02 86 05 00 00 00 10 10 12 34 10 03 98 B5"), true));
    EXPECT_FALSE(symaxFrameGood(Bytes("10 11"), false));
    EXPECT_FALSE(symaxFrameGood(Bytes("10 01 11 10 03"), false));
}

}  // namespace
}  // namespace traffic
