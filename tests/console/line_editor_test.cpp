#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "kit_fixture.h"

using namespace console;

namespace {

// Raw keyboard bytes of the editing keys (a PC console's 0xE0 prefix and extended code).
const std::string kLeft = "\xE0K", kRight = "\xE0M", kInsert = "\xE0R", kDelete = "\xE0S",
                  kF2 = "\xE0<";
// Single control bytes for editing keys, folded by the keyboard layer into key codes: \x12 is 18,
// previous word, and \x19 is 25, clear field.
const std::string kHome = "\x01", kDelToEnd = "\x04", kNextWord = "\x06", kBackspace = "\x08",
                  kPrevWord = "\x12", kDelToStart = "\x15", kCtrlDelete = "\x16", kClear = "\x19";

class LineEditorTest : public KitTest {
  protected:
    struct Result {
        int key;
        std::string text;
    };
    // Edits at row 5, column 10 with '.' as fill. The initial text and its NUL must fit the
    // 64-byte buffer, and the keys must include one that ends the edit.
    Result Edit(const char* initial, const std::string& keys, uint32_t flags,
                const char* accepted = "0-9", const char* terminators = "\r\x1b", int width = 6) {
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, initial, std::strlen(initial) + 1);
        dev.Type(keys);
        int key = EditLine(buffer, 5, 10, width, '.', accepted, terminators, flags);
        // strnlen stops at the width because a padded result has no NUL to stop at.
        return {key, std::string(buffer, strnlen(buffer, width))};
    }
    char buffer[64];
};

}  // namespace

TEST_F(LineEditorTest, KeysEditTheTextUnderItsFlags) {
    const std::string text = " -~";
    struct Case {
        const char* name;
        const char* initial;
        std::string keys;
        uint32_t flags;
        const char* accepted;
        const char* terminators;
        int width;
        int key;
        const char* result;
        size_t pending;
    } cases[] = {
        {"first key replaces", "1234", "5\r", 0xA00, "0-9", "\r\x1b", 6, 13, "5", 0},
        {"kept text appends", "1234", "5\r", 0x200, "0-9", "\r\x1b", 6, 13, "12345", 0},
        {"without 0x200 starts empty", "1234", "5\r", 0, "0-9", "\r\x1b", 6, 13, "5", 0},
        {"full field in insert mode", "1234", kHome + "9\r", 0x200, "0-9", "\r\x1b", 4, 13, "1234",
         0},
        {"full field in overwrite", "1234", kHome + "9\r", 0x10200, "0-9", "\r\x1b", 4, 13, "9234",
         0},
        {"full text ends as Enter", "", "123\x1b", 0x400, "0-9", "\r\x1b", 3, 13, "123", 1},
        {"upper case", "", "ab\r", 0x1000, "A-Z", "\r\x1b", 6, 13, "AB", 0},
        {"upper case folds a to z only", "", "`az{\r", 0x1000, " -~", "\r", 6, 13, "`AZ{", 0},
        {"Escape not ending clears", "", "12\x1b", 0, "0-9", "\r", 6, 27, "", 0},
        {"Escape ending keeps", "", "12\x1b", 0, "0-9", "\r\x1b", 6, 27, "12", 0},
        {"accepted terminator is typed", "", "5", 0, "0-9", "5\r", 6, '5', "5", 0},
        {"previous word", "ab cd ef", kPrevWord + "X\r", 0x200, " -~", "\r", 10, 13, "ab cdX ef",
         0},
        {"next word", "ab cd ef", kHome + kNextWord + "X\r", 0x200, " -~", "\r", 10, 13,
         "ab Xcd ef", 0},
        {"delete to end", "1234", kHome + kRight + kDelToEnd + "\r", 0x200, "0-9", "\r", 6, 13, "1",
         0},
        {"delete to start", "1234", kHome + kRight + kRight + kDelToStart + "\r", 0x200, "0-9",
         "\r", 6, 13, "34", 0},
        {"clear field", "1234", kClear + "7\r", 0x200, "0-9", "\r", 6, 13, "7", 0},
        {"Ctrl-V deletes", "1234", kHome + kCtrlDelete + "\r", 0x200, "0-9", "\r", 6, 13, "234", 0},
        {"Delete key", "1234", kHome + kDelete + "\r", 0x200, "0-9", "\r", 6, 13, "234", 0},
        {"backspace", "1234", kBackspace + "\r", 0x200, "0-9", "\r", 6, 13, "123", 0},
        {"right past the end with space", "ab", kRight + "c\r", 0x200, "a-z ", "\r", 6, 13, "ab c",
         0},
        {"right stops at the end", "ab", kRight + "c\r", 0x200, "a-z", "\r", 6, 13, "abc", 0},
        {"typed in the last cell past the end", "ab", kRight + kRight + kRight + "c\r", 0x200,
         "a-z ", "\r", 6, 13, "ab   c", 0},
        {"nothing typed past the last cell", "ab", kRight + kRight + kRight + kRight + "c\r", 0x200,
         "a-z ", "\r", 6, 13, "ab", 0},
        {"backspace past the end moves", "ab", kRight + kBackspace + "c\r", 0x200, "a-z ", "\r", 6,
         13, "abc", 0},
        {"moving ends the first key", "1234", kLeft + "5\r", 0xA00, "0-9", "\r", 6, 13, "51234", 0},
        {"rejected key keeps the first key", "1234", "x5\r", 0xA00, "0-9", "\r", 6, 13, "5", 0},
        {"long buffer cut to width", "123456789", "\r", 0x200, "0-9", "\r", 4, 13, "1234", 0},
        {"left at the start", "", kLeft + "1\r", 0, "0-9", "\r", 6, 13, "1", 0},
        {"Insert key switches to overwrite", "1234", kHome + kInsert + "9" + kInsert + "\r", 0x200,
         "0-9", "\r", 4, 13, "9234", 0},
    };
    for (const Case& c : cases) {
        Result r = Edit(c.initial, c.keys, c.flags, c.accepted, c.terminators, c.width);
        EXPECT_EQ(r.key, c.key) << c.name;
        EXPECT_EQ(r.text, c.result) << c.name;
        EXPECT_EQ(dev.PendingKeys(), c.pending) << c.name;
        while (PollKey() != 0) {
        }
        EXPECT_TRUE(InsertMode()) << c.name;
    }
}

TEST_F(LineEditorTest, BellsFollowTheFlags) {
    struct Case {
        const char* initial;
        std::string keys;
        uint32_t flags;
        int bells;
    } cases[] = {
        {"1234", kHome + "9\r", 0x200, 1},   // full in insert mode
        {"1234", kHome + "9\r", 0x4200, 0},  // ... quietly
        {"", "x\r", 0, 1},                   // rejected key
        {"", "x\r", 0x4000, 0},              // ... quietly
        {"", "\r", 0x2000, 1},               // bell at the start
        {"12", "3\r", 0x200, 0},
    };
    for (const Case& c : cases) {
        // The bell count adds up over calls, so it starts from zero for each case.
        dev.ResetCounters();
        Edit(c.initial, c.keys, c.flags, "0-9", "\r", 4);
        EXPECT_EQ(dev.bells(), c.bells) << c.keys << " flags " << std::hex << c.flags;
    }
}

// Without kEditPad the rest of the field and one byte more become NUL: at width 6, "12" is
// followed by five NULs and byte 7 is untouched. With kEditPad exactly six bytes are written and
// byte 6 keeps its '#'. Centring "AB" leaves (6 - 2) / 2 = 2 spaces on each side.
TEST_F(LineEditorTest, BufferEndsWithNulsOrIsPaddedWithoutOne) {
    Edit("", "12\r", 0);
    EXPECT_EQ(std::string(buffer, 8), std::string("12\0\0\0\0\0#", 8));
    Edit("", "AB\r", kEditPad | kEditCentre, "A-Z");
    EXPECT_EQ(std::string(buffer, 7), "  AB  #");
    Edit("", "AB\r", kEditPad | kEditRight, "A-Z");
    EXPECT_EQ(std::string(buffer, 7), "    AB#");
    Edit("", "AB\r", kEditPad, "A-Z");
    EXPECT_EQ(std::string(buffer, 7), "AB    #");
}

TEST_F(LineEditorTest, ScreenShowsFillWhileEditingAndSpacesAfter) {
    dev.Type("12");
    dev.TypeBytes({0xE0, 0x3C});  // F2: a hot key to look at the screen mid-edit
    dev.Type("\r");
    // The handler is a lambda without captures, so what it sees has to travel through statics.
    static std::string during;
    static int position;
    static bool cursorShown;
    static int cursorCol;
    static platform::MemoryConsole* device;
    device = &dev;
    SetHotKey(KEY_F2, [](int, int pos) {
        // Device coordinates count from 0, so (4, 9) is row 5, column 10.
        during = device->Text(4, 9, 6);
        position = pos;
        cursorShown = device->cursorVisible();
        cursorCol = device->cursorCol();
    });
    char text[8] = {};
    EXPECT_EQ(EditLine(text, 5, 10, 6, '.', "0-9", "\r", kStyleBright), 13);
    EXPECT_EQ(during, "12....");
    EXPECT_EQ(position, 2);
    EXPECT_TRUE(cursorShown);
    // Field column 9 plus position 2, counted from 0.
    EXPECT_EQ(cursorCol, 11);
    EXPECT_EQ(Screen(5, 10, 6), "12    ");
    EXPECT_EQ(dev.StyleAt(4, 9), kStyleBright);
    EXPECT_FALSE(dev.cursorVisible());
    EXPECT_EQ(Shadow(5, 10, 6), "12    ");
}

// The typed text may reach the caller's buffer but neither the device nor the shadow, since the
// shadow can be read back and repainted.
TEST_F(LineEditorTest, HiddenEntryNeverShowsTheText) {
    dev.Type("42\r");
    char text[8] = {};
    EditLine(text, 5, 10, 6, '*', "0-9", "\r", kEditHidden);
    EXPECT_STREQ(text, "42");
    EXPECT_EQ(Screen(5, 10, 6), "**    ");
    EXPECT_EQ(Shadow(5, 10, 6), "**    ");
}

// Column 130 leaves 3 of the 132 shadow columns, so the width of 20 becomes 3 and d to g are
// refused. The buffer follows the cut width as well: byte 5 is untouched.
TEST_F(LineEditorTest, FieldIsCutAtTheScreenEdge) {
    char text[64];
    std::memset(text, '#', sizeof text);
    text[0] = '\0';
    dev.Type("abcdefg\r");
    EditLine(text, 3, 130, 20, '.', "a-z", "\r", 0);
    EXPECT_EQ(std::string(text, 4), std::string("abc\0", 4));
    EXPECT_EQ(text[5], '#');
    EXPECT_EQ(Shadow(3, 130, 3), "abc");
}

TEST_F(LineEditorTest, RandomKeysNeverBreakTheBufferOrTheScreenAround) {
    // A fixed seed repeats the same 400 rounds on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(20261216);
    // The last entry begins with a NUL byte and needs its explicit length of 2.
    const std::vector<std::string> pool = {
        "1",       "5",         "a",     "Z",       " ",
        "-",       ".",         "\r",    "\t",      kLeft,
        kRight,    kHome,       "\x07",  kDelete,   kBackspace,
        kDelToEnd, kDelToStart, kClear,  kNextWord, kPrevWord,
        kInsert,   "\xE0H",     "\xE0P", "\xE0Q",   std::string("\x00\x44", 2)};
    const uint32_t flagBits[] = {0x20,  0x40,   0x80,   0x100,  0x200,  0x400,
                                 0x800, 0x1000, 0x2000, 0x4000, 0x10000};
    for (int round = 0; round < 400; ++round) {
        // '<' is neither a pool key nor the fill, so a changed cell beside the field is noticed.
        PrintAt(std::string(80, '<').c_str(), 5, 1, 0, ' ', 0);
        const int width = static_cast<int>(rng() % 21);
        // Bits 0 to 2 are drawn together; each bit in flagBits is then set with a chance of one in
        // three.
        uint32_t flags = rng() % 8;
        for (uint32_t bit : flagBits) {
            if (rng() % 3 == 0) flags |= bit;
        }
        char text[40];
        std::memset(text, '#', sizeof text);
        // Up to 29 characters against a width of at most 20, so some rounds start with text that
        // has to be cut.
        const int start = static_cast<int>(rng() % 30);
        std::memset(text, 'k', start);
        text[start] = '\0';
        std::string keys;
        for (int n = static_cast<int>(rng() % 30); n > 0; --n)
            keys += pool[rng() % pool.size()];
        // The closing Escape guarantees an end to the edit; without it a round lacking Enter would
        // run out of keys and end the process. An earlier Enter or a full field leaves keys
        // behind, which the PollKey loop removes.
        dev.Type(keys + "\x1b");
        EditLine(text, 5, 20, width, '_', "0-9a-z -", "\r", flags);
        while (PollKey() != 0) {
        }
        // EditLine may write width + 1 bytes and the setup above wrote start + 1, so checking
        // begins after the larger of the two: width 4 and start 9 check from byte 10.
        for (int i = std::max(width + 1, start + 1); i < 40; ++i) {
            ASSERT_EQ(text[i], '#') << "round " << round << " byte " << i;
        }
        if (!(flags & kEditPad)) {
            ASSERT_EQ(text[width], '\0') << "round " << round;
        }
        ASSERT_EQ(Shadow(5, 1, 19), std::string(19, '<'));
        // The field covers columns 20 to 19 + width; width 20 leaves 41 cells from column 40 to
        // 80.
        ASSERT_EQ(Shadow(5, 20 + width, 80 - 19 - width), std::string(80 - 19 - width, '<'));
        ASSERT_TRUE(DeviceMatchesShadow());
        // The random keys may hold an odd number of Insert presses, so the mode is set back for
        // the next round.
        SetInsertMode(true);
    }
}
