/*
 * Drives the title bar, the pull-downs and the Confirm prompt with keys queued beforehand, then
 * checks the result code, the bells and the restored screen. Since these menus remove themselves
 * before returning, two tests look at them while they are open: a hot key fires inside the menu's
 * own key read and copies rows of the shadow into captured.
 */
#include <string>

#include "kit_fixture.h"

using namespace console;

namespace {

// Each title is followed by its items and a nullptr, and one more nullptr ends the tree. A title
// directly followed by nullptr, such as oNline, is a command without a pull-down.
const char* const kTree[] = {
    "oNline",       nullptr, "oFfline", "Read from disk", "Write to disk",
    "Quit offline", nullptr, "Utility", "View registers", "Terminal emulator",
    nullptr,        "Quit",  nullptr,   nullptr};

constexpr uint8_t kExtLeft = 0x4B, kExtRight = 0x4D, kExtDown = 0x50, kExtUp = 0x48;

class MenuTest : public KitTest {};

TEST_F(MenuTest, BarLaysOutTitlesAndHighlightsHotLetters) {
    const char* const titles[] = {"oNline", "oFfline", "Quit", nullptr};
    dev.Type("\x1b");
    // Escape returns 0 but leaves the bar on the screen, so its layout can be read after the call.
    EXPECT_EQ(BarMenu(titles, 4, 2), 0);
    // Total length 17: the gap is (80 - 17) / 2 = 31 columns.
    EXPECT_EQ(Screen(4, 1, 6), "oNline");
    // 1 + 6 + 31 = 38 for the second title, and 38 + 7 + 31 = 76 for the third.
    EXPECT_EQ(Screen(4, 38, 7), "oFfline");
    EXPECT_EQ(Screen(4, 76, 4), "Quit");
    EXPECT_EQ(dev.StyleAt(3, 0), 1);   // unselected title inverse
    EXPECT_EQ(dev.StyleAt(3, 1), 3);   // its hot letter
    EXPECT_EQ(dev.StyleAt(3, 37), 0);  // the selected title in normal colours
    EXPECT_EQ(dev.StyleAt(3, 38), 2);
    EXPECT_EQ(dev.StyleAt(3, 50), 1);  // the row between titles is inverse
}

struct MenuCase {
    const char* what;
    // Title times 100 plus item, both counted from 1: 202 is "Write to disk" under oFfline.
    int initial;
    std::vector<int> keys;  // > 0xFF: extended code + 0x100
    // Coded like initial, with item 0 for a command title, so Quit gives 400; 0 means that the bar
    // was left with Escape.
    int result;
};

TEST_F(MenuTest, ResultCodes) {
    // The bar waits for its key first; Enter opens the pull-down of the title it shows.
    const MenuCase cases[] = {
        {"Enter on the first item of the second title", 201, {'\r', '\r'}, 201},
        {"hot letter of the title, then of the item", 101, {'f', 'w'}, 202},
        {"a title without items", 101, {'q'}, 400},
        {"Enter on a command title", 102, {'\r'}, 100},
        {"Escape on the bar", 101, {0x1b}, 0},
        {"Escape in a pull-down returns to the bar", 201, {'\r', 0x1b, 0x1b}, 0},
        {"Escape in a pull-down, then another title", 201, {'\r', 0x1b, 'u', '\r'}, 301},
        {"Down stops at the last item",
         201,
         {'\r', 0x100 + kExtDown, 0x100 + kExtDown, 0x100 + kExtDown, '\r'},
         203},
        {"Up stops at the first item", 202, {'\r', 0x100 + kExtUp, 0x100 + kExtUp, '\r'}, 201},
        {"Left in a pull-down opens the neighbour to the left",
         301,
         {'\r', 0x100 + kExtLeft, 0x100 + kExtDown, '\r'},
         202},
        {"Right in a pull-down opens the neighbour to the right",
         201,
         {'\r', 0x100 + kExtRight, '\r'},
         301},
        {"Right onto a command title leaves it on the bar",
         301,
         {'\r', 0x100 + kExtRight, '\r'},
         400},
        {"Left on the bar stops at the first title",
         201,
         {0x100 + kExtLeft, 0x100 + kExtLeft, '\r'},
         100},
        {"the initial item is selected", 302, {'\r', '\r'}, 302},
        {"Ctrl-Enter on the bar opens the pull-down", 301, {'\n', '\r'}, 301},
    };
    // A neighbour reached with Left or Right opens on its first item: from 301, Left shows 201,
    // Down moves to 202 and Enter returns it.
    for (const MenuCase& c : cases) {
        for (int k : c.keys) {
            if (k > 0xFF) {
                dev.TypeExtended(static_cast<uint8_t>(k - 0x100));
            } else {
                dev.TypeBytes({k});
            }
        }
        EXPECT_EQ(MenuBar(kTree, 4, c.initial), c.result) << c.what;
        // An empty queue shows that the menu needed the whole script and did not reach the right
        // result too early.
        EXPECT_EQ(dev.PendingKeys(), 0u) << c.what;
    }
}

TEST_F(MenuTest, UnknownLetterBeepsAndPullDownRestoresTheScreen) {
    PrintAt("background text under the menu", 6, 38, 0, ' ', 0);
    // z belongs to no title and rings once; f opens a pull-down, which the first Escape closes
    // before the second leaves the bar.
    dev.Type("zf");
    dev.ResetCounters();
    dev.Type("\x1b\x1b");
    EXPECT_EQ(MenuBar(kTree, 4, 101), 0);
    EXPECT_EQ(dev.bells(), 1);
    EXPECT_EQ(Screen(6, 38, 30), "background text under the menu");
    EXPECT_TRUE(DeviceMatchesShadow());
}

// A hot key that copies three screen rows while a menu or prompt waits for its keys.
std::string captured;
// A row takes 81 characters with its newline, so row r, column c lies at (r - 21) * 81 + c - 1.
void CaptureRows(int, int) {
    captured.clear();
    for (int r = 21; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c)
            captured.push_back(static_cast<char>(ShadowChar(r, c)));
        captured.push_back('\n');
    }
}

TEST_F(MenuTest, PullDownMovesLeftWhenItWouldPassColumn80) {
    const char* const items[] = {"A long item text", nullptr};
    SetHotKey('~', CaptureRows);
    dev.Type("~\r");
    EXPECT_EQ(PullDownMenu(items, 21, 75, 1, 0), 1);
    // 78 - 16 = 62: the frame starts there, the item one column in, padded to 17.
    ASSERT_FALSE(captured.empty());
    // The cast is needed because a signed char would hold 0xC9 as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(captured[61]), 0xC9);
    EXPECT_EQ(captured.substr(81 + 62, 16), "A long item text");
    // The item fills columns 63 to 79, which puts the right border exactly on column 80.
    EXPECT_EQ(static_cast<unsigned char>(captured[81 + 62 + 17]), 0xBA);
    EXPECT_EQ(ShadowChar(21, 62), ' ');  // restored after closing
    ClearHotKey('~');
}

// Both s and y mean yes, as does Enter; n and Escape mean no. Another key rings and the prompt
// waits on, so q, x, N gives two bells and then 0.
TEST_F(MenuTest, ConfirmAnswers) {
    struct {
        std::vector<int> keys;
        int answer;
        int bells;
    } cases[] = {{{'s'}, 1, 0}, {{'Y'}, 1, 0},  {{'\r'}, 1, 0},
                 {{'n'}, 0, 0}, {{0x1b}, 0, 0}, {{'q', 'x', 'N'}, 0, 2}};
    for (auto& c : cases) {
        dev.ResetCounters();
        for (int k : c.keys)
            dev.TypeBytes({k});
        PrintAt("", 23, 1, 80, ' ', 0);
        EXPECT_EQ(Confirm("Write setup to startup file?"), c.answer);
        EXPECT_EQ(dev.bells(), c.bells);
    }
}

TEST_F(MenuTest, ConfirmLayout) {
    PrintAt("under the box", 23, 2, 0, ' ', 0);
    SetHotKey('~', CaptureRows);
    dev.Type("~y");
    EXPECT_EQ(Confirm("Quit?"), 1);
    ASSERT_FALSE(captured.empty());
    // Rows 22..24, columns 1..10; the title on the frame, the message centred from column 3.
    EXPECT_EQ(static_cast<unsigned char>(captured[81]), 0xC9);
    EXPECT_EQ(static_cast<unsigned char>(captured[81 + 9]), 0xBB);
    EXPECT_NE(captured.substr(81, 10).find("CONFIRM"), std::string::npos);
    // Offset 162 is row 23, and 2 more is column 3.
    EXPECT_EQ(captured.substr(162 + 2, 7), " Quit? ");
    // The text runs to column 14 while the box ends at column 10, so both the covered and the
    // uncovered part must be intact.
    EXPECT_EQ(Shadow(23, 2, 13), "under the box");
    ClearHotKey('~');
}

}  // namespace
