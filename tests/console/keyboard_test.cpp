/*
 * Feeds raw key bytes and pushed keys to the kit and checks what GetKey and PollKey hand back.
 * Two-byte extended sequences fold into one key code, a hot key is diverted to its handler, and
 * other keys reach the caller. The handlers are free functions, so they report through the shared
 * g_log, which the hot key tests clear first.
 */
#include <string>
#include <vector>

#include "kit_fixture.h"

using namespace console;

using KeyboardTest = KitTest;

TEST_F(KeyboardTest, ConsoleKeysFoldIntoOneByteCodes) {
    struct Case {
        std::vector<int> bytes;
        int key;
    } cases[] = {
        {{0x00, 0x3B}, KEY_F1},   {{0xE0, 0x3C}, KEY_F2},    {{0x00, 0x43}, KEY_F9},
        {{0x00, 0x44}, KEY_F10},  {{0xE0, 0x50}, KEY_DOWN},  {{0xE0, 0x48}, KEY_UP},
        {{0xE0, 0x4B}, KEY_LEFT}, {{0xE0, 0x4D}, KEY_RIGHT}, {{0xE0, 0x47}, KEY_HOME},
        {{1}, KEY_HOME},          {{0xE0, 0x4F}, KEY_END},   {{7}, KEY_END},
        {{25}, KEY_CLEAR_FIELD},  {{4}, KEY_DEL_TO_END},     {{21}, KEY_DEL_TO_START},
        {{6}, KEY_NEXT_WORD},     {{18}, KEY_PREV_WORD},     {{0xE0, 0x53}, KEY_DELETE},
        {{22}, KEY_DELETE},       {{8}, KEY_BACKSPACE},      {{0xE0, 0x51}, KEY_PGDN},
        {{0xE0, 0x49}, KEY_PGUP}, {{0xE0, 0x08}, 0x7F},      {{'a'}, 'a'},
        {{13}, kKeyEnter},        {{10}, kKeyCtrlEnter},     {{27}, kKeyEscape},
        {{9}, kKeyTab},           {{0xE0, 0x85, 'k'}, 'k'},  // an unknown extended key is skipped
    };
    for (const Case& c : cases) {
        // Zero pending keys afterwards shows that prefix and code were consumed together; for 0xE0
        // 0x85 k the unknown pair is gone too.
        for (int b : c.bytes)
            dev.TypeBytes({b});
        EXPECT_EQ(GetKey(), c.key) << std::hex << c.bytes[0] << " " << c.bytes.back();
        EXPECT_EQ(dev.PendingKeys(), 0u);
    }
}

// Insert is swallowed inside the read: GetKey flips the mode and goes on to x, while PollKey finds
// nothing behind the key and returns 0, yet has flipped the mode back.
TEST_F(KeyboardTest, InsertTogglesInsertModeAndIsNeverReturned) {
    ASSERT_TRUE(InsertMode());
    dev.TypeExtended(0x52);
    dev.Type("x");
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_FALSE(InsertMode());
    dev.TypeExtended(0x52);
    EXPECT_EQ(PollKey(), 0);
    EXPECT_TRUE(InsertMode());
}

TEST_F(KeyboardTest, PushedKeysComeBeforeKeystrokes) {
    dev.Type("z");
    PushKeys("12");
    EXPECT_EQ(GetKey(), '1');
    EXPECT_EQ(PollKey(), '2');
    EXPECT_EQ(PollKey(), 'z');
    EXPECT_EQ(PollKey(), 0);
    const char folded[] = {static_cast<char>(KEY_F2), 0};
    PushKeys(folded);
    PushKey(KEY_DOWN);
    EXPECT_EQ(GetKey(), KEY_F2);
    EXPECT_EQ(GetKey(), KEY_DOWN);
}

namespace {
std::vector<std::string> g_log;
void LogA(int key, int position) {
    g_log.push_back("A" + std::to_string(key) + "@" + std::to_string(position));
}
void LogB(int key, int position) {
    g_log.push_back("B" + std::to_string(key));
}
// Reads a key while active: its own key comes back as an ordinary key.
void Nested(int key, int) {
    g_log.push_back("nested got " + std::to_string(GetKey()));
}
void RemovesItself(int key, int) {
    ClearHotKey(key);
    g_log.push_back("removed");
}
}  // namespace

TEST_F(KeyboardTest, HotKeysRunTheirHandlerInsteadOfReturningTheKey) {
    g_log.clear();
    SetHotKey('h', LogA);
    dev.Type("hx");
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(g_log, std::vector<std::string>{"A104@-1"});

    // The most recent entry for a key is the one that ClearHotKey removes; the first listed
    // entry is the one that runs.
    g_log.clear();
    SetHotKey('h', LogB);
    dev.Type("hx");
    EXPECT_EQ(GetKey(), 'x');
    EXPECT_EQ(g_log, std::vector<std::string>{"A104@-1"});
    // Two entries exist for h, so it takes two calls before h is an ordinary key again.
    ClearHotKey('h');
    ClearHotKey('h');
    g_log.clear();
    dev.Type("h");
    EXPECT_EQ(GetKey(), 'h');
    EXPECT_TRUE(g_log.empty());
}

// The first F2 starts Nested, whose GetKey takes the second F2 as a plain key; the outer GetKey
// then carries on to y.
TEST_F(KeyboardTest, HotKeyPressedInsideItsOwnHandlerIsAnOrdinaryKey) {
    g_log.clear();
    SetHotKey(KEY_F2, Nested);
    dev.TypeExtended(0x3C);
    dev.TypeExtended(0x3C);
    dev.Type("y");
    EXPECT_EQ(GetKey(), 'y');
    EXPECT_EQ(g_log, std::vector<std::string>{"nested got " + std::to_string(KEY_F2)});
}

// The entry disappears while its handler is still running, so the second r is returned.
TEST_F(KeyboardTest, HandlerMayRemoveItsOwnEntry) {
    g_log.clear();
    SetHotKey('r', RemovesItself);
    dev.Type("rr");
    EXPECT_EQ(GetKey(), 'r');
    EXPECT_EQ(g_log, std::vector<std::string>{"removed"});
}

// A blocking read with no input left exits with code 1; EXPECT_EXIT runs it in a child process.
TEST_F(KeyboardTest, ProcessEndsWhenTheKeyboardIsGone) {
    EXPECT_EXIT(GetKey(), ::testing::ExitedWithCode(1), "");
}
