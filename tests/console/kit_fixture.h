// A console kit opened on an in-memory device, closed after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/memory_console.h"

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(console::ScreenOpen(&dev), 1);
        dev.ResetCounters();
    }
    void TearDown() override { console::ScreenClose(); }

    // Shadow text, 1-based like the kit's interface.
    static std::string Shadow(int row, int column, int length) {
        std::string s;
        for (int i = 0; i < length; ++i) {
            s.push_back(static_cast<char>(console::ShadowChar(row, column + i)));
        }
        return s;
    }
    // Device text, 1-based.
    std::string Screen(int row, int column, int length) const {
        return dev.Text(row - 1, column - 1, length);
    }
    // True when every visible cell of the device equals the shadow.
    bool DeviceMatchesShadow() const {
        for (int r = 1; r <= 25; ++r) {
            for (int c = 1; c <= 80; ++c) {
                if (dev.CharAt(r - 1, c - 1) != console::ShadowChar(r, c) ||
                    dev.StyleAt(r - 1, c - 1) != console::ShadowStyle(r, c)) {
                    return false;
                }
            }
        }
        return true;
    }

    platform::MemoryConsole dev;
};
