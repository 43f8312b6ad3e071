// The Gateway's command lines: route, read and write, and what it refuses.
#include "tools/devsim/framer_gateway.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace {

class GatewayLines : public ::testing::Test {
  protected:
    GatewayLines() : station({1}, false, HandlerOptions{}) {
        memory().holding[0] = 100;
        memory().holding[1] = 200;
        memory().holding[2] = 300;
    }
    UnitMemory& memory() { return *station.units().front().memory; }
    // The framer's answers to the bytes, fed in one burst.
    static std::vector<std::string> Feed(Framer& f, const std::string& text) {
        std::vector<Exchange> out;
        f.Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
        std::vector<std::string> answers;
        for (const Exchange& ex : out) {
            EXPECT_FALSE(ex.link);
            answers.emplace_back(ex.reply.begin(), ex.reply.end());
        }
        return answers;
    }
    Station station;
};

using Answers = std::vector<std::string>;

TEST_F(GatewayLines, RouteThenReadAndWrite) {
    GatewayFramer f(station, 7);
    EXPECT_EQ(Feed(f, "R 1 3\r"), Answers{"?\r"}) << "no route yet";
    EXPECT_EQ(Feed(f, "A 5 7\rR 1 3\r"), (Answers{"\r", "100,200,300\r"}));
    EXPECT_EQ(Feed(f, "W 10 65535 0 7\r"), Answers{"\r"});
    EXPECT_EQ(memory().holding[9], 0xFFFF);
    EXPECT_EQ(memory().holding[11], 7);
    EXPECT_EQ(Feed(f, "R 10 3\r"), Answers{"65535,0,7\r"});
    EXPECT_EQ(Feed(f, "R 8185 8\r"), Answers{"0,0,0,0,0,0,0,0\r"}) << "up to 8192";
    // A client that ends its lines with CR LF, and bytes with their top bit set.
    EXPECT_EQ(Feed(f, "R 1 1\r\n"), Answers{"100\r"});
    EXPECT_EQ(Feed(f, "\xD2 1 1\r"), Answers{"100\r"});
    // A route that ends elsewhere is taken, but reads and writes no longer go through.
    EXPECT_EQ(Feed(f, "A 7 5\rR 1 1\rW 1 1\r"), (Answers{"\r", "?\r", "?\r"}));
    EXPECT_EQ(memory().holding[0], 100);
}

TEST_F(GatewayLines, MalformedLinesGetAQuestionMark) {
    const char* bad[] = {
        "",
        "R 1",
        "R 1 2 3",
        "R 0 1",
        "R 1 0",
        "R 8185 9",
        "R 1 129",
        "W 8192 1 2",
        "W 1",
        "W 1 65536",
        "W 1 -1",
        "R1 1",
        "R 1 x",
        "r 1 1",
        "X",
        "R 0000001 1",
        "A 1 2 3 4 5 6 7 8 9",
        "A 256",
    };
    GatewayFramer f(station, 1);
    ASSERT_EQ(Feed(f, "A 1\r"), Answers{"\r"});
    for (const char* line : bad)
        EXPECT_EQ(Feed(f, std::string(line) + "\r"), Answers{"?\r"}) << '"' << line << '"';
    EXPECT_EQ(Feed(f, std::string(2000, '1') + "\rR 1 1\r"), (Answers{"?\r", "100\r"}));
    EXPECT_EQ(memory().holding[8191], 0) << "the refused writes wrote nothing";
    // Extra spaces are fine.
    EXPECT_EQ(Feed(f, "  R  2   2\r"), Answers{"200,300\r"});
}

TEST_F(GatewayLines, CorruptedAnswersAreNoValidReply) {
    GatewayFramer f(station, 1);
    std::vector<uint8_t> bare = {'\r'}, values = {'1', ',', '2', '\r'};
    f.Corrupt(bare);
    f.Corrupt(values);
    EXPECT_EQ(std::string(bare.begin(), bare.end()), "?\r");
    EXPECT_EQ(std::string(values.begin(), values.end()), "?,2\r");
}

}  // namespace
