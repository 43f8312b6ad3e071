#include <cstdio>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <filesystem>
#include <fstream>
#include <string>

#include "kit_fixture.h"
#include "platform/directory.h"

using namespace console;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kExtDown = 0x50, kExtRight = 0x4D, kExtPgDn = 0x51, kExtPgUp = 0x49,
                  kExtEnd = 0x4F;

// A fresh directory made current for the test, removed afterwards.
class ChooserTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        home_ = platform::CurrentDirectory();
        dir_ =
            fs::temp_directory_path() /
            ("chooser_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(platform::ChangeDirectory(dir_.string()));
    }
    void TearDown() override {
        platform::ChangeDirectory(home_);
        fs::remove_all(dir_);
        KitTest::TearDown();
    }
    void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

    std::string home_;
    fs::path dir_;
};

std::string gridAtKey;
void CaptureGrid(int, int) {
    gridAtKey.clear();
    for (int r = 14; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c)
            gridAtKey.push_back(static_cast<char>(ShadowChar(r, c)));
    }
}

TEST_F(ChooserTest, ShowsMatchingFilesSortedWithoutExtension) {
    Touch("beta.VLT");
    Touch("Alpha.vlt");
    Touch("other.STP");
    fs::create_directory(dir_ / "sub");
    SetHotKey('~', CaptureGrid);
    std::string result;
    dev.Type("~\x1b");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 1), 0);
    // ".." first (it sorts before letters), then the files and the directory by name.
    EXPECT_EQ(gridAtKey.substr(1, 10), "[ parent ]");
    EXPECT_EQ(gridAtKey.substr(80 + 1, 10), " Alpha    ");
    EXPECT_EQ(gridAtKey.substr(160 + 1, 10), " beta     ");
    EXPECT_EQ(gridAtKey.substr(240 + 1, 10), "[sub     ]");
    EXPECT_EQ(gridAtKey.find("other"), std::string::npos);
    ClearHotKey('~');
}

TEST_F(ChooserTest, EnterOnAFileReturnsItsNameAsSpelt) {
    Touch("Alpha.vlt");
    std::string result;
    dev.TypeExtended(kExtDown);  // from ".." to the file
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 1), 1);
    EXPECT_EQ(result, "Alpha");
    EXPECT_EQ(Shadow(14, 1, 80), std::string(80, ' '));  // the grid is cleared
}

TEST_F(ChooserTest, TypedNameWinsAndEscapeGivesUp) {
    Touch("Alpha.vlt");
    std::string result;
    dev.Type("new_1\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "new_1");
    dev.Type("\x1b");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 0);
}

TEST_F(ChooserTest, EnterOnADirectoryChangesIntoIt) {
    fs::create_directory(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "inner.VLT") << "x";
    std::string result;
    dev.TypeExtended(kExtDown);  // ".." then "sub"
    dev.Type("\r");              // into sub: ".." and inner
    dev.TypeExtended(kExtDown);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 1), 1);
    EXPECT_EQ(result, "inner");
    EXPECT_EQ(fs::path(platform::CurrentDirectory()).filename(), "sub");
}

TEST_F(ChooserTest, HundredFilesMakeTwoPages) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.VLT", i);
        Touch(name);
    }
    SetHotKey('~', CaptureGrid);
    std::string result;
    // First page: 96 names, the last at column 72 row 25.
    dev.Type("~");
    dev.TypeExtended(kExtEnd);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F095");
    ClearHotKey('~');

    dev.TypeExtended(kExtPgDn);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F096");

    // Page Down on the last page goes to the last entry; Page Up to the last cell of page 1.
    dev.TypeExtended(kExtPgDn);
    dev.TypeExtended(kExtPgDn);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F099");
    dev.TypeExtended(kExtPgDn);
    dev.TypeExtended(kExtPgUp);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F095");

    // Right moves a column (12 names); from the last column on to the next page.
    dev.TypeExtended(kExtRight);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F012");
    dev.TypeExtended(kExtEnd);
    dev.TypeExtended(kExtRight);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 1);
    EXPECT_EQ(result, "F099");  // 95 + 12 lies past the end: the last entry
}

TEST_F(ChooserTest, GridShowsNinetySixNamesOnTheFirstPage) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.VLT", i);
        Touch(name);
    }
    SetHotKey('~', CaptureGrid);
    std::string result;
    dev.Type("~\x1b");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 0), 0);
    EXPECT_EQ(gridAtKey.substr(2 - 1 + 1, 4), "F000");
    EXPECT_EQ(gridAtKey.substr(11 * 80 + 72, 4), "F095");
    EXPECT_EQ(gridAtKey.find("F096"), std::string::npos);
    ClearHotKey('~');
}

// A name with more than one dot keeps everything up to the last one: "plant.2.VLT" is listed
// and returned as "plant.2", beside "plant".
TEST_F(ChooserTest, ExtensionIsCutAtTheLastDot) {
    Touch("plant.VLT");
    Touch("plant.2.VLT");
    SetHotKey('~', CaptureGrid);
    std::string result;
    dev.Type("~");
    dev.TypeExtended(kExtDown);
    dev.TypeExtended(kExtDown);  // "..", "plant", "plant.2"
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 1), 1);
    EXPECT_EQ(result, "plant.2");
    EXPECT_EQ(gridAtKey.substr(80 + 1, 10), " plant    ");
    EXPECT_EQ(gridAtKey.substr(160 + 1, 10), " plant.2  ");
    ClearHotKey('~');
}

#ifndef _WIN32
// A directory that cannot be read says so and still offers the way up; so does one removed
// while it is current.
TEST_F(ChooserTest, UnreadableDirectoryOffersTheWayUp) {
    fs::create_directory(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_exec | fs::perms::group_exec |
                                         fs::perms::others_exec);  // enter, not list
    fs::create_directory(dir_ / "gone");
    SetHotKey('~', CaptureGrid);
    for (const char* sub : {"locked", "gone"}) {
        ASSERT_TRUE(platform::ChangeDirectory((dir_ / sub).string())) << sub;
        if (std::string(sub) == "gone") fs::remove(dir_ / sub);
        // Root reads any directory: the listing is tried as another user.
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(seteuid(65534), 0);
        }
        std::string result;
        dev.Type("~\r\x1b");  // Enter on the first entry, the way up
        const int chosen = ChooseFile(11, 38, "*.VLT", &result, 1);
        if (root) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_EQ(chosen, 0) << sub;
        EXPECT_EQ(gridAtKey.substr(1, 10), "[ parent ]") << sub;
        EXPECT_EQ(gridAtKey.find("This directory cannot be read.") != std::string::npos,
                  std::string(sub) == "locked")
            << sub;
        EXPECT_EQ(fs::path(platform::CurrentDirectory()), dir_) << sub;
    }
    ClearHotKey('~');
}

// UTF-8 names show as the characters the cells have ("ü" is 0x81 in code page 437); one that
// the cells lack shows as "?"; Enter on the entry returns the name as the file system spells it.
TEST_F(ChooserTest, Utf8NamesShowAsTheCellsCan) {
    Touch("m\xC3\xBCnchen.VLT");
    Touch("z\xE2\x82\xAC.VLT");  // a euro sign: not in code page 437
    SetHotKey('~', CaptureGrid);
    std::string result;
    dev.Type("~");
    dev.TypeExtended(kExtDown);
    dev.Type("\r");
    EXPECT_EQ(ChooseFile(11, 38, "*.VLT", &result, 1), 1);
    EXPECT_EQ(result, "m\xC3\xBCnchen");
    EXPECT_EQ(gridAtKey.substr(80 + 1, 10), " m\x81nchen  ");
    EXPECT_EQ(gridAtKey.substr(160 + 1, 10), " z?       ");
    ClearHotKey('~');
}
#endif

}  // namespace
