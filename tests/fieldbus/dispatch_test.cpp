// The checks every register operation makes before it reaches a protocol, and coil packing.
#include <gtest/gtest.h>

#include "fake_serial.h"

using namespace fieldbus;
using namespace fakeserial;

namespace {

// Handles made through Handle() belong to the fixture: TearDown closes each one, so a test must
// not close them itself.
class Dispatch : public ::testing::Test {
  protected:
    void TearDown() override {
        for (LinkHandle* h : handles_)
            CloseLink(h);
    }
    // MakeHandle clears the last request and the scripted replies, so make the handle first and
    // queue replies after it. The text "previous" marks the handle, so a test can tell a failure
    // that writes its own text from one that leaves the old text alone.
    LinkHandle* Handle(uint32_t kind, int slave = 1) {
        LinkHandle* h = MakeHandle(kind, slave);
        handles_.push_back(h);
        SetErrorText(h, "previous");
        return h;
    }
    std::vector<LinkHandle*> handles_;
};

TEST_F(Dispatch, CountLimits) {
    LinkHandle* h = Handle(LINK_MODBUS_RTU);
    uint16_t w[2000];
    struct Case {
        int (*op)(LinkHandle*, unsigned, unsigned, uint16_t*);
        unsigned count;
        const char* text;  // nullptr: the request went out
    } cases[] = {
        {Read4X, 128, nullptr},
        {Read4X, 129, "Illegal read count"},
        {Read4X, 0, "Illegal read count"},
        {Read0X, 2000, nullptr},
        {Read1X, 2001, "Illegal read count"},
        {Write0X, 21, "Illegal write count"},
        {Write4XMulti, 129, "Illegal write count"},
        {Write3X, 129, "Illegal read count"},
    };
    // No reply is scripted, so a refused count and a request that timed out both return 0. Only
    // the error text and g_lastRequest tell them apart, which is why both are reset on each pass.
    for (const Case& c : cases) {
        g_lastRequest.clear();
        SetErrorText(h, "previous");
        EXPECT_EQ(c.op(h, 1, c.count, w), 0);
        if (c.text) {
            EXPECT_STREQ(LinkErrorText(h), c.text) << c.count;
            EXPECT_TRUE(g_lastRequest.empty());
        } else {
            EXPECT_FALSE(g_lastRequest.empty()) << c.count;
        }
    }
}

TEST_F(Dispatch, HoldingRangeIsCheckedOnSymaxKindsOnly) {
    LinkHandle* symax = Handle(LINK_SYMAX);
    uint16_t w[20];
    // Twenty registers from 16365 end exactly at 16384, the last one allowed; starting one later
    // would end at 16385 and is refused.
    EXPECT_EQ(Read4X(symax, 16384 - 19, 20, w), 0);  // no reply, but it went out
    EXPECT_FALSE(g_lastRequest.empty());
    // Cleared so that the empty check below proves neither refused call sent anything.
    g_lastRequest.clear();
    EXPECT_EQ(Read4X(symax, 16384 - 18, 20, w), 0);
    EXPECT_STREQ(LinkErrorText(symax), "Illegal read register");
    EXPECT_EQ(Write4X(symax, 0, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(symax), "Illegal write register");
    EXPECT_TRUE(g_lastRequest.empty());

    LinkHandle* modbus = Handle(LINK_MODBUS_RTU);
    EXPECT_EQ(Read4X(modbus, 20000, 20, w), 0);
    // Register 20000 travels as address 19999, which is 0x4E1F.
    EXPECT_EQ(g_lastRequest, (Bytes{1, 3, 0x4E, 0x1F, 0, 20}));
}

TEST_F(Dispatch, ModbusBlocksThatWouldWrapPastAddress65535AreRefused) {
    LinkHandle* h = Handle(LINK_MODBUS_RTU);
    uint16_t w[2] = {1, 2};
    // Register 65536 is address 65535, the last that fits in 16 bits, so a second register would
    // wrap to 0. Register 0 below would wrap the other way.
    EXPECT_EQ(Write4XMulti(h, 65536, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Illegal write register");
    EXPECT_EQ(Read4X(h, 0, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Illegal read register");
    EXPECT_TRUE(g_lastRequest.empty());
    EXPECT_EQ(Read6X(h, 1, 0, 1, w), 0);  // file records start at 0
    EXPECT_FALSE(g_lastRequest.empty());
}

TEST_F(Dispatch, UnsupportedOperationsFailWithoutText) {
    uint16_t w[4] = {};
    for (uint32_t kind : {LINK_SYMAX, LINK_SA85, LINK_SFI610}) {
        LinkHandle* h = Handle(kind);
        EXPECT_EQ(Read0X(h, 1, 1, w), 0);
        EXPECT_EQ(Write3X(h, 1, 1, w), 0);
        EXPECT_STREQ(LinkErrorText(h), "previous") << kind;
    }
    // No protocol answers to kind 7. Unlike an unsupported operation, this replaces the old text.
    LinkHandle* bad = Handle(7);
    EXPECT_EQ(Read4X(bad, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(bad), "Handle corruption 3");
}

TEST_F(Dispatch, InvalidHandles) {
    // This handle never gets kLinkMagic. LinkErrorText reports that without storing it, so
    // errorText stays empty, and CloseLink has to refuse a handle that lives on the stack.
    LinkHandle zero;
    uint16_t w[1];
    EXPECT_EQ(Read4X(&zero, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(&zero), "Handle not valid");
    EXPECT_STREQ(zero.errorText, "");
    EXPECT_EQ(CloseLink(&zero), 0);
    EXPECT_EQ(CloseLink(nullptr), 0);
    EXPECT_EQ(SetLinkOptions(nullptr, 1, 1), 0);
}

TEST_F(Dispatch, CoilWritesPackInPlace) {
    LinkHandle* h = Handle(LINK_MODBUS_RTU, 17);
    uint16_t w[10] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    g_replies.push_back({17, 15, 0, 0, 0, 10});
    EXPECT_EQ(Write0X(h, 1, 10, w), 2);
    // The first coil goes into the lowest bit: coils 1 and 3 give 0x05, coils 9 and 10 give 0x03
    // in a second byte.
    EXPECT_EQ(g_lastRequest, (Bytes{17, 15, 0, 0, 0, 10, 2, 0x05, 0x03}));

    uint16_t one[1] = {0xFF00};
    g_replies.push_back({17, 5, 0, 4, 0xFF, 0});
    EXPECT_EQ(Write0X(h, 5, 1, one), 1);
    EXPECT_EQ(g_lastRequest, (Bytes{17, 5, 0, 4, 0xFF, 0x00}));

    // The same value goes through function 15 even for one coil. Its low byte is zero, so the bit
    // comes out as 1 only if the whole word is tested.
    uint16_t multi[1] = {0xFF00};
    g_replies.push_back({17, 15, 0, 4, 0, 1});
    EXPECT_EQ(Write0XMulti(h, 5, 1, multi), 1);
    EXPECT_EQ(g_lastRequest, (Bytes{17, 15, 0, 4, 0, 1, 1, 0x01}));
}

}  // namespace
