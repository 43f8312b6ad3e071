/*
 * Checks the name helpers against text that differs in case and a scratch directory that each run
 * builds afresh and removes at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/directory.h"
#include "platform/text_compare.h"

namespace {

TEST(TextCompareTest, IgnoresCaseOfLettersOnly) {
    EXPECT_TRUE(platform::EqualIgnoringCase("Veltsw.Stp", "VELTSW.STP"));
    EXPECT_FALSE(platform::EqualIgnoringCase("VELTSW.STP", "VELTSW.STP "));
    EXPECT_LT(platform::CompareIgnoringCase("alpha", "BETA"), 0);
    // The order shows that letters are compared as lower case: "_" is 0x5F, above "A" at 0x41 but
    // below "a" at 0x61, so folding to upper case puts it last.
    EXPECT_GT(platform::CompareIgnoringCase("_x", "Ax"), 0);  // "_" sorts after the letters
}

TEST(DirectoryTest, ListsFindsAndRemoves) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "platform_files_test";
    // An earlier run that broke off may have left entries, which would upset the counts below.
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
    // Without a match the name comes back as it was given.
    EXPECT_EQ(platform::FindNameIgnoringCase(dir.string(), "none.vlt"), "none.vlt");
    EXPECT_FALSE(platform::RemoveFile((dir / "sub").string()));
    EXPECT_TRUE(platform::RemoveFile((dir / "Conf.vlt").string()));
    EXPECT_FALSE(platform::RemoveFile((dir / "Conf.vlt").string()));
    // The list still holds the earlier entries here, so a failed listing must empty it.
    EXPECT_FALSE(platform::ListDirectory((dir / "missing").string(), &entries));
    EXPECT_TRUE(entries.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
