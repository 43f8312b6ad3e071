// Printer names on Linux: the environment's LPTn, else the printer devices that exist.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/print_device.h"

namespace {

// The lookup ignores letter case and a trailing colon. A set variable wins, so it is removed
// before the fallback is checked.
TEST(PrintDeviceTest, PrinterNamesMapAndOtherNamesAreFiles) {
    setenv("LPT1", "/tmp/printer-one", 1);
    EXPECT_EQ(platform::ResolvePrinterName("LPT1:"), "/tmp/printer-one");
    EXPECT_EQ(platform::ResolvePrinterName("lpt1"), "/tmp/printer-one");
    unsetenv("LPT1");
    // Which node comes back depends on the machine, so either passes.
    const std::string lp = platform::ResolvePrinterName("LPT1:");
    EXPECT_TRUE(lp == "/dev/usb/lp0" || lp == "/dev/lp0") << lp;
    EXPECT_EQ(platform::ResolvePrinterName("screen.prn"), "screen.prn");
    // Two digits or a leading directory leave the name unchanged.
    EXPECT_EQ(platform::ResolvePrinterName("LPT10:"), "LPT10:");
    EXPECT_EQ(platform::ResolvePrinterName("out/LPT1:"), "out/LPT1:");
}

}  // namespace
