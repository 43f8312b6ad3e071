// The Gateway as the team's simulator plays it on a pty.
#include <gtest/gtest.h>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "platform/serial_port.h"

using namespace fieldbus;

namespace {

// Stray bytes without a CR sitting in the Gateway's input line do not spoil the next command:
// each run starts the Gateway on a clean line.
TEST(DevsimGateway, StrayBytesOnItsLineDoNotSpoilTheNextCommand) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--gateway", "pty", "--drop", "7"}));
    int err = 0;
    const platform::SerialHandle fd = platform::SerialOpen(sim.line, platform::SerialLine{}, &err);
    ASSERT_NE(fd, platform::kInvalidSerial) << err;
    EXPECT_EQ(platform::SerialWrite(fd, "abc", 3, &err), 3);
    platform::SerialClose(fd);
    Route route;
    route.count = 1;
    route.drops[0] = 7;
    LinkHandle* h = OpenGateway(sim.line.c_str(), &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t v[1] = {44};
    EXPECT_EQ(Write4X(h, 100, 1, v), 1) << LinkErrorText(h);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 100, 1, &w), 1) << LinkErrorText(h);
    EXPECT_EQ(w, 44);
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
