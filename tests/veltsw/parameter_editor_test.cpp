// The parameter editor's keys, table-driven for both module types.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/memory_console.h"
#include "veltsw/parameter_editor.h"
#include "veltsw/veltsw_state.h"

using namespace veltsw;

namespace {

constexpr int kUp = console::KEY_UP, kDown = console::KEY_DOWN, kLeft = console::KEY_LEFT,
              kRight = console::KEY_RIGHT, kPgUp = console::KEY_PGUP, kPgDn = console::KEY_PGDN,
              kEnd = console::KEY_END;

// One row starts the editor on a field with one word preset, sends the keys and checks that word
// afterwards. Rows that only move the cursor watch the drop with 1 before and after, so a move
// that altered the drop would fail too.
struct KeyCase {
    const char* what;
    int type;
    int column, field;
    int word;
    uint16_t before;
    std::vector<int> keys;
    uint16_t after;      // the word afterwards
    // With -1 here the cursor is not checked and endField is ignored; a row that gives an end
    // column has to give the end field as well.
    int endColumn = -1;  // -1: unchanged
    int endField = -1;
};

class EditorKeysTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a screen. The console gets the
    // address of dev, which as a fixture member outlives the ScreenClose in TearDown.
    void SetUp() override { ASSERT_EQ(console::ScreenOpen(&dev), 1); }
    void TearDown() override { console::ScreenClose(); }
    // A fresh editor on the defaults of this module type, one word set beforehand, the cursor
    // on the given port column and field.
    EditorState& StartEditor(int type, int column, int field, int word, uint16_t before) {
        // State() and Editor() are shared between tests, so both are set again for each row;
        // otherwise the last row's cursor or words would carry over. The preset follows
        // DefaultParameters, which would otherwise overwrite it.
        State().moduleType = type;
        EditorState& e = Editor();
        e = EditorState();
        DefaultParameters(e.work);
        e.work[word] = before;
        e.column = column;
        e.field = field;
        return e;
    }
    platform::MemoryConsole dev;
};

TEST_F(EditorKeysTest, Table) {
    // Space wraps at the end of a list while + and - stop there: baud index 15 goes to 0 on Space
    // but stays 15 on +. On an option, Space flips the bit, + sets it and - clears it, with the
    // other bits kept. Type R has five fields for port 1 and seven for port 2, so a sideways move
    // may change the field too: Right from field 3 or 4 ends on field 2, and Left from port 2's
    // field 2 or 3 ends on field 4.
    const KeyCase cases[] = {
        {"R drop wraps", kTypeR, 0, 0, kWordDrop, 99, {' '}, 1},
        {"R drop steps", kTypeR, 0, 0, kWordDrop, 5, {' '}, 6},
        {"T drop wraps", kTypeT, 0, 0, kWordDrop, 31, {' '}, 1},
        {"R baud 19200 wraps to 50", kTypeR, 0, 1, kWordBaud1, 15, {' '}, 0},
        {"R baud + stays on 19200", kTypeR, 0, 1, kWordBaud1, 15, {'+'}, 15},
        {"R baud - stays on 50", kTypeR, 0, 1, kWordBaud1, 0, {'-'}, 0},
        {"R baud steps over 110", kTypeR, 0, 1, kWordBaud1, 1, {' '}, 4},
        {"R port 2 baud 110 shows as 1200 after a change", kTypeR, 1, 0, kWordBaud2, 2, {'5'}, 7},
        {"T port 2 baud - from 1200 to 300", kTypeT, 1, 0, kWordBaud2, 7, {'-'}, 5},
        {"R parity NONE, EVEN, NONE", kTypeR, 0, 2, kWordParity1, 0, {' '}, 2},
        {"R parity wraps", kTypeR, 0, 2, kWordParity1, 2, {' '}, 0},
        {"T parity NONE, ODD, EVEN", kTypeT, 0, 2, kWordParity1, 0, {' ', ' '}, 2},
        {"T parity wraps", kTypeT, 1, 1, kWordParity2, 2, {' '}, 0},
        {"RMW Trans toggles", kTypeR, 1, 3, kWordOptions, 0, {' '}, kBitRmwTrans},
        {"RMW Trans toggles off, Spoofing kept",
         kTypeR,
         1,
         3,
         kWordOptions,
         kBitRmwTrans | kBitSpoofing,
         {' '},
         kBitSpoofing},
        {"Spoofing +",
         kTypeR,
         1,
         4,
         kWordOptions,
         kBitRmwTrans,
         {'+'},
         kBitRmwTrans | kBitSpoofing},
        {"Spoof 8188 -", kTypeR, 1, 5, kWordOptions, 0xFFFF, {'-'}, 0xFFFF & ~kBitSpoof8188},
        {"option digits do nothing", kTypeR, 1, 5, kWordOptions, 0, {'1'}, 0},
        {"Right from CTS Timer lands on Timeout", kTypeR, 0, 4, kWordDrop, 1, {kRight}, 1, 1, 2},
        {"Left from Timeout lands on CTS Timer", kTypeR, 1, 2, kWordDrop, 1, {kLeft}, 1, 0, 4},
        {"Right from Network Id", kTypeR, 0, 3, kWordDrop, 1, {kRight}, 1, 1, 2},
        {"Left from RMW Trans", kTypeR, 1, 3, kWordDrop, 1, {kLeft}, 1, 0, 4},
        {"Right from drop", kTypeR, 0, 0, kWordDrop, 1, {kRight}, 1, 1, 0},
        {"T Right from parity", kTypeT, 0, 2, kWordDrop, 1, {kRight}, 1, 1, 1},
        {"T Left from parity", kTypeT, 1, 1, kWordDrop, 1, {kLeft}, 1, 0, 2},
        {"Up stops at the first field", kTypeR, 0, 1, kWordDrop, 1, {kUp, kUp}, 1, 0, 0},
        {"Down stops at the last field", kTypeT, 1, 0, kWordDrop, 1, {kDown, kDown}, 1, 1, 1},
        {"Page Up to field 6", kTypeR, 1, 0, kWordDrop, 1, {kPgUp}, 1, 1, 6},
        {"Page Up on a short column", kTypeR, 0, 0, kWordDrop, 1, {kPgUp}, 1, 0, 4},
        {"Page Down to the last field", kTypeT, 0, 0, kWordDrop, 1, {kPgDn}, 1, 0, 2},
        {"End to port 2's last field", kTypeR, 0, 0, kWordDrop, 1, {kEnd}, 1, 1, 6},
    };
    for (const KeyCase& c : cases) {
        EditorState& e = StartEditor(c.type, c.column, c.field, c.word, c.before);
        for (int key : c.keys)
            EditorKey(key);
        EXPECT_EQ(e.work[c.word], c.after) << c.what;
        // The preset was written straight into work, so a pending change can come only from the
        // keys. Wrapping the drop from 99 to 1 must mark it; + on baud 15, which leaves 15, must
        // not.
        EXPECT_EQ(ChangePending(c.word), c.after != c.before) << c.what;
        if (c.endColumn >= 0) {
            EXPECT_EQ(e.column, c.endColumn) << c.what;
            EXPECT_EQ(e.field, c.endField) << c.what;
        }
    }
}

TEST_F(EditorKeysTest, TypedDropAndNumbers) {
    State().moduleType = kTypeR;
    EditorState& e = Editor();
    e = EditorState();
    DefaultParameters(e.work);
    // A typed drop ends with Down, which the next key handling acts on.
    dev.Type("42");
    dev.TypeExtended(0x50);
    // This GetKey takes only the '4'; EditorKey reads the '2' and the Down itself and hands the
    // Down back for the next GetKey, which then moves the cursor from field 0 to 1. The test
    // relies on a new EditorState starting on the drop, column 0 and field 0.
    EditorKey(console::GetKey());
    EXPECT_EQ(e.work[kWordDrop], 42);
    EditorKey(console::GetKey());
    EXPECT_EQ(e.field, 1);
    // Network Id above 255 becomes 0 (the check accepts it).
    e.field = 3;
    dev.Type("300\r");
    EditorKey(console::GetKey());
    EXPECT_EQ(e.work[kWordNetworkId], 0);
    EXPECT_FALSE(ChangePending(kWordNetworkId));       // 0 before and after
    // Taking the Enter out here also clears the way for the next number; left waiting, it would
    // reach EditorKey in place of the '2' of 25.
    EXPECT_EQ(console::GetKey(), console::kKeyEnter);  // the ending key comes back
    e.field = 4;
    dev.Type("25\r");
    EditorKey(console::GetKey());
    EXPECT_EQ(e.work[kWordCtsTimer], 25);
    EXPECT_TRUE(ChangePending(kWordCtsTimer));
    EXPECT_EQ(console::GetKey(), console::kKeyEnter);  // the ending key comes back
}

// Typed values at the edges of their range, and Escape, which keeps the word as it was even
// when that value is one the editor would not accept.
TEST_F(EditorKeysTest, TypedValuesAtTheirBounds) {
    // Rows sit on both sides of a limit: 99 and 100 for the type R drop, 31 and 32 for type T, 255
    // and 256 for the Network Id. The \x1b has to stay last in its literal, since a hex escape
    // swallows any hex digits that follow it.
    const struct {
        const char* what;
        int type, column, field, word;
        uint16_t before;
        const char* typed;  // the last key ends the field and comes back
        uint16_t after;
    } cases[] = {
        {"R drop 99 kept", kTypeR, 0, 0, kWordDrop, 5, "99\r", 99},
        {"R drop 100 becomes 1", kTypeR, 0, 0, kWordDrop, 5, "100\r", 1},
        {"R drop 0 becomes 1", kTypeR, 0, 0, kWordDrop, 5, "0\r", 1},
        {"T drop 31 kept", kTypeT, 0, 0, kWordDrop, 5, "31\r", 31},
        {"T drop 32 becomes 1", kTypeT, 0, 0, kWordDrop, 5, "32\r", 1},
        {"Escape keeps the drop", kTypeR, 0, 0, kWordDrop, 5, "42\x1b", 5},
        {"Network Id 255 kept", kTypeR, 0, 3, kWordNetworkId, 7, "255\r", 255},
        {"Network Id 256 becomes 0", kTypeR, 0, 3, kWordNetworkId, 7, "256\r", 0},
        {"Escape keeps a Network Id above 255", kTypeR, 0, 3, kWordNetworkId, 300, "1\x1b", 300},
        {"Escape keeps the CTS Timer", kTypeR, 0, 4, kWordCtsTimer, 10, "25\x1b", 10},
        {"8188 = 65535", kTypeR, 1, 6, kWordSpoofValue, 8188, "65535\r", 65535},
    };
    for (const auto& c : cases) {
        EditorState& e = StartEditor(c.type, c.column, c.field, c.word, c.before);
        const std::string typed = c.typed;
        // The rest is queued before the first character is passed in, because EditorKey reads on
        // to the ending key within that one call. For "99\r" it is given '9' and finds '9' and
        // Enter waiting.
        dev.Type(typed.substr(1));
        EditorKey(typed[0]);
        EXPECT_EQ(e.work[c.word], c.after) << c.what;
        EXPECT_EQ(ChangePending(c.word), c.after != c.before) << c.what;
        // Reading the ending key also removes it, so it cannot leak into the next row. The cast
        // keeps a character above 0x7F from comparing as a negative number.
        EXPECT_EQ(console::GetKey(), static_cast<unsigned char>(typed.back())) << c.what;
    }
}

// Online, a key before the module's values have been read changes nothing: the word it would
// change holds no value of the module's yet.
TEST_F(EditorKeysTest, OnlineKeysWaitForTheModulesValues) {
    State().moduleType = kTypeR;
    EditorState& e = Editor();
    e = EditorState();
    e.online = true;
    e.work[kWordOptions] = kBitSpoofing;
    e.column = 1;
    e.field = 3;  // RMW Trans
    EditorKey(' ');
    EXPECT_EQ(e.work[kWordOptions], kBitSpoofing);
    EXPECT_FALSE(ChangePending(kWordOptions));
    EXPECT_NE(dev.Text(24, 0, 80).find("Reading module..."), std::string::npos);
    e.haveRead = true;
    // The same key now works. RMW Trans ends up set, which also shows that the earlier key was
    // dropped and not kept for later: two toggles would have cancelled out.
    EditorKey(' ');
    EXPECT_EQ(e.work[kWordOptions], kBitSpoofing | kBitRmwTrans);
    EXPECT_TRUE(ChangePending(kWordOptions));
}

// Every baud rate and parity choice of each module type and port, as the module's manual lists
// them: Space walks through exactly these and wraps, and a value outside them (loaded or typed)
// becomes the next larger allowed one.
TEST_F(EditorKeysTest, AllowedChoicesOfEveryTypeAndPort) {
    struct Choices {
        const char* what;
        int type, column, field, word;
        // These must be in ascending order: the walk is compared with them in sequence, and
        // lower_bound needs a sorted range.
        std::vector<uint16_t> allowed;  // indices into 50, 75, 110, 134.5, 150, 300, 600, ...
    } const all[] = {
        {"R port 1 baud", kTypeR, 0, 1, kWordBaud1, {0, 1, 4, 5, 6, 7, 9, 11, 13, 15}},
        {"R port 2 baud", kTypeR, 1, 0, kWordBaud2, {7, 9, 11, 13, 15}},
        {"T port 1 baud", kTypeT, 0, 1, kWordBaud1, {7, 9, 11, 13, 15}},
        {"T port 2 baud", kTypeT, 1, 0, kWordBaud2, {5, 7, 9, 11, 13, 15}},
        {"R port 1 parity", kTypeR, 0, 2, kWordParity1, {0, 2}},
        {"R port 2 parity", kTypeR, 1, 1, kWordParity2, {0, 2}},
        {"T port 1 parity", kTypeT, 0, 2, kWordParity1, {0, 1, 2}},
        {"T port 2 parity", kTypeT, 1, 1, kWordParity2, {0, 1, 2}},
    };
    for (const Choices& c : all) {
        State().moduleType = c.type;
        EditorState& e = Editor();
        e = EditorState();
        DefaultParameters(e.work);
        e.column = c.column;
        e.field = c.field;
        e.work[c.word] = c.allowed.front();
        std::vector<uint16_t> walked = {e.work[c.word]};
        // One press per choice ends back at the start. For type R parity {0, 2} the two presses
        // give 0, 2, 0, which is the list with its first entry appended.
        for (size_t i = 0; i < c.allowed.size(); ++i) {
            EditorKey(' ');
            walked.push_back(e.work[c.word]);
        }
        std::vector<uint16_t> expected = c.allowed;
        expected.push_back(c.allowed.front());
        EXPECT_EQ(walked, expected) << c.what;

        const int count = c.word == kWordBaud1 || c.word == kWordBaud2 ? kBaudCount : 3;
        // v runs up to count itself, one past the last index, to cover a value beyond the table.
        // For type R parity, 1 is not allowed and gives 2, while 3 has nothing at or above it and
        // falls back to 0.
        for (int v = 0; v <= count; ++v) {
            const auto next = std::lower_bound(c.allowed.begin(), c.allowed.end(), v);
            const uint16_t want = next != c.allowed.end() ? *next : c.allowed.front();
            ParameterBlock block;
            DefaultParameters(block);
            block[c.word] = static_cast<uint16_t>(v);
            NormaliseParameters(c.type, block);
            EXPECT_EQ(block[c.word], want) << c.what << " from " << v;
        }
    }
}

}  // namespace
