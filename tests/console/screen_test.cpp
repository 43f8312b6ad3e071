/*
 * Checks how printing, clearing, saving and restoring keep the device in step with the shadow, the
 * kit's own copy of the screen. A print is compared with the shadow and only changed runs go to
 * the device, so the tests count puts and cells as well as reading text. The shadow is 132 columns
 * wide and the device shows 80, hence the separate checks on each. MarkScreenDirty gives up the
 * comparison and forces a full repaint.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "kit_fixture.h"

using namespace console;

using ScreenTest = KitTest;

// Width 0 takes the length of the text, and a smaller width cuts it. Centring puts an odd space on
// the right: "AB" in 7 cells has (7 - 2) / 2 = 2 before it and 3 after. With both flags set,
// centring wins over right alignment.
TEST_F(ScreenTest, PrintAtFillsOutTheField) {
    struct Case {
        const char* text;
        int width;
        char fill;
        uint32_t flags;
        const char* shown;
    } cases[] = {
        {"ABC", 0, ' ', 0, "ABC"},
        {"ABCDEFGH", 5, ' ', 0, "ABCDE"},
        {"AB", 8, '_', kPrintCentre, "___AB___"},
        {"AB", 7, '_', kPrintCentre, "__AB___"},
        {"AB", 8, '_', kPrintRight, "______AB"},
        {"AB", 8, '_', kPrintRight | kPrintCentre, "___AB___"},
        {"ab1z", 0, ' ', kPrintUpper, "AB1Z"},
    };
    int row = 1;
    for (const Case& c : cases) {
        PrintAt(c.text, row, 3, c.width, c.fill, c.flags);
        std::string shown = c.shown;
        // One cell more than expected is read and must be blank, which catches a field that runs
        // on too far.
        EXPECT_EQ(Screen(row, 3, static_cast<int>(shown.size()) + 1), shown + " ") << c.text;
        EXPECT_EQ(Shadow(row, 3, static_cast<int>(shown.size())), shown) << c.text;
        ++row;
    }
}

TEST_F(ScreenTest, UnchangedTextWritesNothing) {
    PrintAt("Register 40001", 5, 10, 20, ' ', kStyleBright);
    ASSERT_GT(dev.puts(), 0);
    dev.ResetCounters();
    PrintAt("Register 40001", 5, 10, 20, ' ', kStyleBright);
    // The formatted result equals the text already shown, so it must not cause a write either.
    PrintAtFormat("Register %d", 5, 10, 20, ' ', kStyleBright, 40001);
    EXPECT_EQ(dev.puts(), 0);
    // The same text in another style is a change.
    PrintAt("Register 40001", 5, 10, 20, ' ', kStyleNormal);
    EXPECT_EQ(dev.puts(), 1);
    EXPECT_EQ(dev.StyleAt(4, 9), kStyleNormal);
}

TEST_F(ScreenTest, ChangedRunsMergeAcrossGapsOfFiveCellsOrFewer) {
    const std::string base(30, 'a');
    struct Case {
        // Rewriting a short gap saves a second put: changes at 0 and 6 go out as one run of 7
        // cells, changes at 0 and 7 as two single cells.
        std::vector<int> changed;  // positions that change
        int puts;
        int cells;
    } cases[] = {
        {{3}, 1, 1},           {{0, 6}, 1, 7},  // gap of 5: rewritten
        {{0, 7}, 2, 2},                         // gap of 6: skipped
        {{0, 6, 12}, 1, 13},                    // two short gaps: one run
        {{0, 1, 2, 20}, 2, 4},                  // a long gap splits
        {{29}, 1, 1},
    };
    for (const Case& c : cases) {
        // Repaint the base first, so that the listed positions are the only differences; the
        // counters are reset afterwards to leave this print out.
        PrintAt(base.c_str(), 3, 1, 0, ' ', 0);
        std::string changed = base;
        for (int p : c.changed)
            changed[p] = 'b';
        dev.ResetCounters();
        PrintAt(changed.c_str(), 3, 1, 0, ' ', 0);
        EXPECT_EQ(dev.puts(), c.puts) << c.changed.size() << " changes from " << c.changed[0];
        EXPECT_EQ(dev.cellsWritten(), c.cells);
        EXPECT_EQ(Screen(3, 1, 30), changed);
    }
}

TEST_F(ScreenTest, CoordinatesAreClampedIntoTheScreen) {
    PrintAt("top", 0, 1, 0, ' ', 0);
    EXPECT_EQ(Shadow(1, 1, 3), "top");
    PrintAt("neg", -3, 5, 0, ' ', 0);
    EXPECT_EQ(Shadow(1, 5, 3), "neg");
    PrintAt("low", 40, 1, 0, ' ', 0);
    EXPECT_EQ(Shadow(25, 1, 3), "low");
    // Column 200 is column 132, and the field is cut to its one cell.
    PrintAt("XYZ", 2, 200, 10, ' ', 0);
    EXPECT_EQ(ShadowChar(2, 132), 'X');
    EXPECT_EQ(ShadowChar(2, 131), ' ');
    // From column 128 there are 132 - 128 + 1 = 5 cells, so F to J are dropped and do not wrap
    // onto row 4.
    PrintAt("ABCDEFGHIJ", 3, 128, 0, ' ', 0);
    EXPECT_EQ(Shadow(3, 128, 5), "ABCDE");
    EXPECT_EQ(ShadowChar(4, 1), ' ');
}

TEST_F(ScreenTest, TextPastColumnEightyStaysInTheShadowOnly) {
    // Columns 78 to 80 are visible; D, E and F land in columns 81 to 83, which exist only in the
    // shadow.
    PrintAt("ABCDEF", 10, 78, 0, ' ', 0);
    EXPECT_EQ(Screen(10, 78, 3), "ABC");
    EXPECT_EQ(Shadow(10, 78, 6), "ABCDEF");
    // Nothing wrapped onto the next row.
    EXPECT_EQ(Screen(11, 1, 3), "   ");
}

TEST_F(ScreenTest, DirtyScreenIsRepaintedWholeBeforeTheNextPrint) {
    PrintAt("first", 2, 2, 0, ' ', kStyleInverse);
    PrintAt("second", 20, 60, 0, ' ', kStyleAlert);
    // Something writes to the terminal behind the kit's back.
    const unsigned char junk[] = "garbage garbage";
    // This goes straight to the device at row 3, counted from 1, and the shadow still holds blanks
    // there. An ordinary print would see no difference and leave the junk standing.
    dev.Put(2, 0, junk, 15, 3);
    MarkScreenDirty();
    dev.ResetCounters();
    PrintAt("third", 12, 1, 0, ' ', 0);
    EXPECT_EQ(dev.invalidations(), 1);
    EXPECT_TRUE(DeviceMatchesShadow());
    EXPECT_EQ(Screen(2, 2, 5), "first");
    EXPECT_EQ(dev.StyleAt(1, 1), kStyleInverse);
    EXPECT_EQ(Screen(3, 1, 15), std::string(15, ' '));
    // Clean again: the next print is differential.
    dev.ResetCounters();
    PrintAt("third", 12, 1, 0, ' ', 0);
    EXPECT_EQ(dev.puts(), 0);
}

TEST_F(ScreenTest, RestoreScreenPutsBackTheSnapshotWithChangedRunsOnly) {
    PrintAt("menu bar", 1, 1, 80, ' ', kStyleInverse);
    PrintAt("body text", 10, 5, 0, ' ', 0);
    SaveScreen();
    PrintAt("overwritten", 10, 5, 0, ' ', kStyleBright);
    PrintAt("more", 20, 5, 0, ' ', 0);
    dev.ResetCounters();
    RestoreScreen();
    EXPECT_EQ(Screen(10, 5, 11), "body text  ");
    EXPECT_EQ(dev.StyleAt(9, 4), 0);
    EXPECT_EQ(Screen(20, 5, 4), "    ");
    EXPECT_TRUE(DeviceMatchesShadow());
    // One run each for rows 10 and 20. The menu bar has not changed since the snapshot and costs
    // nothing.
    EXPECT_EQ(dev.puts(), 2);
    // With the screen marked dirty the restore repaints everything.
    PrintAt("x", 15, 1, 0, ' ', 0);
    MarkScreenDirty();
    // There was no new SaveScreen, so this relies on the snapshot surviving the first restore.
    RestoreScreen();
    EXPECT_EQ(ShadowChar(15, 1), ' ');
    EXPECT_TRUE(DeviceMatchesShadow());
}

TEST_F(ScreenTest, ClearFromBlanksScreenAndShadowToTheEnd) {
    for (int r = 1; r <= 25; ++r)
        PrintAt("0123456789", r, 1, 0, ' ', kStyleInverse);
    // Clears row 4 from column 5 and then every row below it; the four characters to the left
    // stay.
    ClearFrom(4, 5);
    EXPECT_EQ(Shadow(3, 1, 10), "0123456789");
    EXPECT_EQ(Shadow(4, 1, 10), "0123      ");
    EXPECT_EQ(Shadow(25, 1, 10), std::string(10, ' '));
    EXPECT_EQ(ShadowStyle(4, 5), 0);
    EXPECT_TRUE(DeviceMatchesShadow());
}

TEST_F(ScreenTest, FormattedTextIsCutAtItsBuffer) {
    const std::string longText(300, 'w');
    // The text is longer than the 132 columns, so it fills row 6 and must not spill into row 7.
    PrintAtFormat("%s%d", 6, 1, 0, ' ', 0, longText.c_str(), 7);
    EXPECT_EQ(Shadow(6, 1, 132), std::string(132, 'w'));
    EXPECT_EQ(ShadowChar(7, 1), ' ');
    // A text from outside is printed as text, never used as a format.
    PrintAt("%s%n%x", 7, 1, 0, ' ', 0);
    EXPECT_EQ(Shadow(7, 1, 6), "%s%n%x");
}

TEST(ScreenWithoutTerminal, OpenFailsSoftlyAndAWaitForKeysEndsTheProcess) {
    // Standard input of a test is no terminal: the kit reports failure and stays usable.
    if (isatty(0) && isatty(1)) GTEST_SKIP() << "running on a terminal";
    // Without a device argument the kit looks for a real terminal and returns 0 when there is
    // none. Printing and windows must still work, and PollKey reports no key.
    EXPECT_EQ(ScreenOpen(), 0);
    PrintAt("nowhere", 1, 1, 0, ' ', 0);
    Window* w = OpenWindow(2, 2, 5, 20, "T");
    CloseWindow(&w);
    EXPECT_EQ(PollKey(), 0);
    // ErrorBox has to wait for an answer that cannot come, so it exits with code 1 instead of
    // hanging, in a child process of the test.
    EXPECT_EXIT(ErrorBox("no one to read this"), ::testing::ExitedWithCode(1), "");
    ScreenClose();
}
