/*
 * Pins the exact words shown for status codes. A table pairs each code with the text expected from
 * the plain Modbus lookup and from the Sy/Max lookup, and a loop puts it through both. A second
 * test asks a bare PLCConnection and a ModBusBase without any stream, to show what each answers by
 * itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/engine/modbus_base.h"
#include "desktop/engine/status_texts.h"

using namespace engine;

TEST(StatusTexts, TablesAsTheToolShowsThem) {
    struct Case {
        int32_t code;
        const char* modbus;
        const char* syMax;
    };
    // The comparison is letter by letter, spelling included. Several codes sit on the edge of a
    // range: 47 is empty and 48 gets the numbered text, 260 is the last connection text and 261 is
    // unknown. From 400 to 552 just the Sy/Max lookup knows the codes chosen.
    const Case cases[] = {
        {0, "Modbus OK", "Modbus OK"},
        {7, "Negitive Acknowledgement", "Negitive Acknowledgement"},
        {12, "Modbus Error 12", "Modbus Error 12"},
        {13, "", ""},
        {18, "Modbus Timed Out", "Modbus Timed Out"},
        {21, "", ""},
        {35, "Queued", "Queued"},
        {38, "Negitive Acknowledgement", "Negitive Acknowledgement"},
        {39, "", ""},
        {47, "", ""},
        {48, "Modbus Error 48", "Modbus Error 48"},
        {255, "Modbus Error 255", "Modbus Error 255"},
        {256, "Connection Refused", "Connection Refused"},
        {257, "Connection Reset", "Connection Reset"},
        {258, "Connection Closed By Peer", "Connection Closed By Peer"},
        {259, "Host Unreachable", "Host Unreachable"},
        {260, "Serial Port Not Available", "Serial Port Not Available"},
        {261, "Unknown Status", "Unknown Status"},
        {-1, "Unknown Status", "Unknown Status"},
        {400, "Unknown Status", "No error"},
        {403, "Unknown Status", "Illegal Address Attempted"},
        {404, "Unknown Status", "lllegal Rack Address Attempted"},
        {456, "Unknown Status", ""},
        {515, "Unknown Status", "Device Timeout"},
        {550, "Unknown Status", "Negitive Ack"},
        {552, "Unknown Status", "Waiting For Ack"},
        {553, "Unknown Status", "Unknown Status"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(modbusStatusText(c.code)), c.modbus) << c.code;
        EXPECT_EQ(std::string(syMaxStatusText(c.code)), c.syMax) << c.code;
    }
}

TEST(StatusTexts, InterfaceAndQueueAnswerInTheirOwnWords) {
    PLCConnection none;
    ModBusBase queue;
    EXPECT_STREQ(none.statusText(18), "Not a connection");
    EXPECT_STREQ(none.errorText(), "Virtual Base Class Connection");
    // The bare interface holds no requests, so a handle yields -1, and null may be passed for both
    // outputs.
    EXPECT_EQ(none.collect(100, nullptr, nullptr), -1);
    EXPECT_STREQ(queue.statusText(18), "Modbus Timed Out");
    EXPECT_STREQ(queue.errorText(), "");
    EXPECT_FALSE(queue.isOpen());
}
