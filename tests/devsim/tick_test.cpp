/*
 * Follows --tick from its text to its effect on registers. ParseTickList turns names into
 * zero-based points, ParseOptions gathers them over repeated flags, TickOnce adds one to each
 * named register of a Station, and the Ticker's Check refuses points whose unit the station lacks.
 * A name without a unit gives unit 0, which in a station of units 1 and 2 lands on unit 1.
 */
#include "tools/devsim/tick.h"

#include <gtest/gtest.h>

#include "tools/devsim/options.h"

using namespace devsim;

namespace {

TEST(Tick, RegisterNamesFromTheirFirstGoodToTheirFirstBadValue) {
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"4x:1", true},         {"4x:65536", true}, {"3x:10", true},     {"u255:4x:1", true},
        {"U1:3x:1,4x:2", true}, {"4x:0", false},    {"4x:65537", false}, {"0x:1", false},
        {"1x:1", false},        {"6x:1", false},    {"4x:", false},      {"4x:1,", false},
        {",4x:1", false},       {"", false},        {"u0:4x:1", false},  {"u256:4x:1", false},
        {"4x:1x", false},       {"4x:-1", false},
    };
    for (const auto& c : cases) {
        std::vector<TickPoint> points;
        EXPECT_EQ(ParseTickList(c.text, &points), c.ok) << c.text;
    }
    std::vector<TickPoint> points;
    // Names count from 1 and indexes from 0, so 65536 becomes 65535 and 1 becomes 0.
    ASSERT_TRUE(ParseTickList("u7:3x:65536,4x:1", &points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].unit, 7);
    EXPECT_TRUE(points[0].input);
    EXPECT_EQ(points[0].index, 65535);
    EXPECT_EQ(points[1].unit, 0);
    EXPECT_FALSE(points[1].input);
    EXPECT_EQ(points[1].index, 0);
}

TEST(Tick, CountsOnlyTheNamedRegistersOfTheirUnitAndWrapsAfter65535) {
    Station station({1, 2}, false, HandlerOptions{});
    UnitMemory& one = *station.Find(1, false);
    UnitMemory& two = *station.Find(2, false);
    std::vector<TickPoint> points;
    ASSERT_TRUE(ParseTickList("4x:1,u2:3x:10", &points));
    // Two ticks short of 0, so three ticks show 65535, 0 and 1. The same ticks take input register
    // 10 of unit 2 from 0 to 3.
    one.holding[0] = 65534;
    TickOnce(points, station);
    EXPECT_EQ(one.holding[0], 65535);
    TickOnce(points, station);
    EXPECT_EQ(one.holding[0], 0);
    TickOnce(points, station);
    EXPECT_EQ(one.holding[0], 1);
    EXPECT_EQ(two.inputRegs[9], 3);
    EXPECT_EQ(two.holding[0], 0);
    EXPECT_EQ(one.inputRegs[9], 0);
    EXPECT_EQ(one.holding[1], 0);
}

TEST(Tick, OptionRepeatsAndRefusesBadNames) {
    Options o;
    std::string error;
    // One point from the first flag and two from the second make three, so a repeated flag adds to
    // the list and does not replace it.
    ASSERT_TRUE(ParseOptions({"--tcp", "0", "--tick", "4x:1", "--tick", "3x:2,3x:3"}, &o, &error))
        << error;
    EXPECT_EQ(o.tick.size(), 3u);
    Options bad;
    EXPECT_FALSE(ParseOptions({"--tcp", "0", "--tick", "4x:0"}, &bad, &error));
    EXPECT_EQ(error, "bad value for --tick: 4x:0");
}

TEST(Tick, UnitsTheStationDoesNotPlayAreRefusedBeforeServing) {
    Station station({1}, false, HandlerOptions{});
    platform::WakeUp stop;
    std::vector<TickPoint> points;
    ASSERT_TRUE(ParseTickList("4x:1,u2:4x:1", &points));
    Ticker ticker(station, points, stop);
    std::string error;
    EXPECT_FALSE(ticker.Check(&error));
    EXPECT_EQ(error, "--tick: unit 2 is not simulated");
}

}  // namespace
