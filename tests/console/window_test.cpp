/*
 * Checks that windows, boxes and the error box draw their frames properly and put back what they
 * covered. Most tests paint a background, take a Snapshot of the shadow, open and close something,
 * and compare again; DeviceMatchesShadow then confirms that the visible screen followed. The error
 * box is gone by the time its call returns, so a hot key handler inspects it from inside its key
 * read and leaves its findings in the g_probe variables.
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

using namespace console;

using WindowTest = KitTest;

namespace {

struct Snapshot {
    std::vector<unsigned char> chars;
    std::vector<int> styles;
    // Compares characters and styles, so a restore that brings back the text in the wrong style
    // fails too.
    bool operator==(const Snapshot&) const = default;
};

Snapshot TakeShadow() {
    Snapshot s;
    for (int r = 1; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenCols; ++c) {
            s.chars.push_back(ShadowChar(r, c));
            s.styles.push_back(ShadowStyle(r, c));
        }
    }
    return s;
}

// Each row gets its own number and a style from r % 8, so a row restored in the wrong place or
// style differs from the snapshot.
void FillBackground() {
    for (int r = 1; r <= 25; ++r) {
        PrintAtFormat("row %02d: the quick brown fox jumps over the lazy dog", r, 1, 80, '.',
                      static_cast<uint32_t>(r % 8), r);
    }
}

}  // namespace

TEST_F(WindowTest, ClosingPutsBackExactlyWhatLayBeneath) {
    FillBackground();
    const Snapshot before = TakeShadow();
    Window* outer = OpenWindow(5, 10, 15, 60, "OUTER");
    Window* inner = OpenWindow(8, 30, 20, 75, "INNER");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(TakeShadow(), before);
    // The windows overlap, so they are closed in reverse order: inner saved part of outer, and
    // closing outer first would let inner put that part back later.
    CloseWindow(&inner);
    EXPECT_EQ(inner, nullptr);
    CloseWindow(&outer);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(TakeShadow(), before);
    EXPECT_TRUE(DeviceMatchesShadow());
    // A null handle is a closed window.
    dev.ResetCounters();
    CloseWindow(&outer);
    CloseWindow(nullptr);
    EXPECT_EQ(dev.puts(), 0);
}

TEST_F(WindowTest, RestoreWritesOneRunPerRowOfTheSavedStyle) {
    Window* w = OpenWindow(3, 3, 7, 20, "");
    dev.ResetCounters();
    CloseWindow(&w);
    // Rows 3 to 7 make five runs, each covering the 18 columns from 3 to 20.
    EXPECT_EQ(dev.puts(), 5);
    EXPECT_EQ(Screen(3, 3, 18), std::string(18, ' '));
}

TEST_F(WindowTest, FrameIsDoubleLineAndTitleIsCentredInverse) {
    Window* w = OpenWindow(5, 10, 9, 30, "AB");
    EXPECT_EQ(dev.CharAt(4, 9), 0xC9);
    EXPECT_EQ(dev.CharAt(4, 10), 0xCD);
    EXPECT_EQ(dev.CharAt(4, 29), 0xBB);
    EXPECT_EQ(dev.CharAt(6, 9), 0xBA);
    EXPECT_EQ(dev.CharAt(6, 15), ' ');
    EXPECT_EQ(dev.CharAt(6, 29), 0xBA);
    EXPECT_EQ(dev.CharAt(8, 9), 0xC8);
    EXPECT_EQ(dev.CharAt(8, 29), 0xBC);
    // (10 + 30 + 1 - 2) / 2 = 19
    EXPECT_EQ(Screen(5, 19, 2), "AB");
    EXPECT_EQ(dev.StyleAt(4, 18), kStyleInverse);
    CloseWindow(&w);

    // A title longer than its window starts left of it, and goes away with the window.
    FillBackground();
    const Snapshot before = TakeShadow();
    w = OpenWindow(5, 20, 7, 25, "LONGTITLE");
    // (20 + 25 + 1 - 9) / 2 = 18, so the title covers columns 18 to 26 while the window spans 20
    // to 25. The saved area must therefore be wider than the window.
    EXPECT_EQ(Screen(5, 18, 9), "LONGTITLE");
    CloseWindow(&w);
    EXPECT_EQ(TakeShadow(), before);
    EXPECT_TRUE(DeviceMatchesShadow());
}

TEST_F(WindowTest, DrawBoxWithoutFrameBlanksTheRectangle) {
    FillBackground();
    DrawBox(2, 2, 4, 6, 0);
    EXPECT_EQ(Shadow(3, 2, 5), "     ");
    EXPECT_EQ(ShadowStyle(3, 2), 0);
    // Row 5 lies just below the box and keeps its text; from column 2, "row 05" reads "ow 05".
    EXPECT_EQ(Shadow(5, 2, 5), "ow 05");
}

namespace {
int g_probeCalls = 0;
std::string g_probeText;
int g_probeStyle = -1;
// Runs inside the error box's key read and looks at what the box shows.
void ProbeErrorBox(int, int) {
    ++g_probeCalls;
    g_probeText.clear();
    for (int c = 1; c <= 80; ++c)
        g_probeText.push_back(static_cast<char>(ShadowChar(23, c)));
    // "Oops" has 4 letters, so its first cell is column 73.
    g_probeStyle = ShadowStyle(23, 77 - 4);
}
}  // namespace

// The box rings once for each wait: x and Enter do not close it, so x, 13, 27 gives three bells.
// Escape, when enabled, and Ctrl-Enter return 0, and F10 returns 1. With Escape disabled, 27
// merely causes another bell.
TEST_F(WindowTest, ErrorBoxBeepsUntilItsKeysAndRestoresTheScreen) {
    FillBackground();
    const Snapshot before = TakeShadow();
    struct Case {
        bool escapeCloses;
        std::vector<int> keys;
        int result;
        int bells;
    } cases[] = {
        {true, {'x', 13, 27}, 0, 3},
        {true, {'q', 0xE0, 0x44}, 1, 1},  // the hot key runs inside one read
        {true, {10}, 0, 1},
        {false, {27, 'q', 10}, 0, 2},
        {false, {27, 0x00, 0x44}, 1, 2},
    };
    SetHotKey('q', ProbeErrorBox);
    for (const Case& c : cases) {
        for (int k : c.keys)
            dev.TypeBytes({k});
        SetErrorBoxEscape(c.escapeCloses);
        dev.ResetCounters();
        EXPECT_EQ(ErrorBox("Oops"), c.result);
        EXPECT_EQ(dev.bells(), c.bells);
        EXPECT_EQ(dev.PendingKeys(), 0u);
        EXPECT_EQ(TakeShadow(), before);
    }
    // The setting outlasts the call, so it is put back for later tests.
    SetErrorBoxEscape(true);
    // Without this check a handler that did not run would leave the probe values at their
    // defaults.
    ASSERT_GT(g_probeCalls, 0);
    // Message on row 23 from column 77 - length, in the alert style, inside the frame.
    EXPECT_EQ(g_probeText.substr(72, 8), "Oops  \xBA.");
    // Index 70 is column 71, the left border, two columns before the message.
    EXPECT_EQ(g_probeText[70], '\xBA');
    EXPECT_EQ(g_probeStyle, kStyleAlert);
}

TEST_F(WindowTest, OverlongErrorMessageIsCutToFitTheScreen) {
    const std::string message(200, 'm');
    // The box waits for a key, so the Escape that closes it must be queued first.
    dev.TypeBytes({27});
    ErrorBox(message.c_str());
    EXPECT_EQ(dev.PendingKeys(), 0u);
    EXPECT_TRUE(DeviceMatchesShadow());
}
