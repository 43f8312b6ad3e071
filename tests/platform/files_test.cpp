#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/directory.h"
#include "platform/print_device.h"
#include "platform/text_compare.h"

namespace {

TEST(PrintDeviceTest, PrinterNamesMapAndOtherNamesAreFiles) {
    setenv("LPT1", "/tmp/printer-one", 1);
    EXPECT_EQ(platform::ResolvePrinterName("LPT1:"), "/tmp/printer-one");
    EXPECT_EQ(platform::ResolvePrinterName("lpt1"), "/tmp/printer-one");
    unsetenv("LPT1");
    const std::string lp = platform::ResolvePrinterName("LPT1:");
    EXPECT_TRUE(lp == "/dev/usb/lp0" || lp == "/dev/lp0") << lp;
    EXPECT_EQ(platform::ResolvePrinterName("screen.prn"), "screen.prn");
    EXPECT_EQ(platform::ResolvePrinterName("LPT10:"), "LPT10:");
    EXPECT_EQ(platform::ResolvePrinterName("out/LPT1:"), "out/LPT1:");
}

TEST(TextCompareTest, IgnoresCaseOfLettersOnly) {
    EXPECT_TRUE(platform::EqualIgnoringCase("Veltsw.Stp", "VELTSW.STP"));
    EXPECT_FALSE(platform::EqualIgnoringCase("VELTSW.STP", "VELTSW.STP "));
    EXPECT_LT(platform::CompareIgnoringCase("alpha", "BETA"), 0);
    EXPECT_GT(platform::CompareIgnoringCase("_x", "Ax"), 0);  // "_" sorts after the letters
}

TEST(DirectoryTest, ListsFindsAndRemoves) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "platform_files_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "sub");
    std::ofstream(dir / "Conf.vlt") << "x";
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(dir.string(), &entries));
    int files = 0, dirs = 0;
    for (const auto& e : entries)
        (e.directory ? dirs : files) += 1;
    EXPECT_EQ(files, 1);
    EXPECT_EQ(dirs, 2);  // "sub" and the way up
    EXPECT_EQ(platform::FindNameIgnoringCase(dir.string(), "CONF.VLT"), "Conf.vlt");
    EXPECT_EQ(platform::FindNameIgnoringCase(dir.string(), "none.vlt"), "none.vlt");
    EXPECT_FALSE(platform::RemoveFile((dir / "sub").string()));
    EXPECT_TRUE(platform::RemoveFile((dir / "Conf.vlt").string()));
    EXPECT_FALSE(platform::RemoveFile((dir / "Conf.vlt").string()));
    EXPECT_FALSE(platform::ListDirectory((dir / "missing").string(), &entries));
    EXPECT_TRUE(entries.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
