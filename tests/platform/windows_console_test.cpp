// The console device on the Win32 console: keys written into the console's input come out as
// a PC console reports them, and a flush draws the changed cells in code page 437's glyphs and
// the styles' attributes. Runs on a console of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/console_device.h"

namespace {

INPUT_RECORD Key(WCHAR ch, WORD scan, DWORD state = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = TRUE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

class Win32ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetConsoleWindow() == nullptr && !AllocConsole()) {
            DWORD mode = 0;
            if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
                GTEST_SKIP() << "no console can be made here";
        }
        console_ = platform::MakeTerminalConsole();
        ASSERT_TRUE(console_->Open());
    }
    void TearDown() override {
        if (console_) console_->Close();
    }

    std::unique_ptr<platform::ConsoleDevice> console_;
};

TEST_F(Win32ConsoleTest, KeysFoldIntoPcCodes) {
    std::vector<INPUT_RECORD> keys = {
        Key(L'a', 0x1E),
        Key(0, 0x3B),                // F1: 0x00 prefix
        Key(0, 0x48, ENHANCED_KEY),  // grey Up: 0xE0 prefix
        Key(0, 0x2A),                // Shift alone: nothing
        Key(0x1B, 0x01),             // Escape
        Key(L'\r', 0x1C),
    };
    INPUT_RECORD up = Key(L'b', 0x30);
    up.Event.KeyEvent.bKeyDown = FALSE;  // key releases are not keys
    keys.push_back(up);
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), keys.data(),
                                   static_cast<DWORD>(keys.size()), &written));
    const int expected[] = {'a', 0x00, 0x3B, 0xE0, 0x48, 0x1B, '\r'};
    for (int b : expected)
        EXPECT_EQ(console_->ReadByte(2000), b);
    EXPECT_EQ(console_->ReadByte(50), platform::kNoKey);
}

TEST_F(Win32ConsoleTest, FlushDrawsGlyphsAndAttributes) {
    const unsigned char frame[] = {0xC9, 0xCD, 'A', 0xBB};
    console_->Put(2, 10, frame, 4, 1);
    console_->Flush();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The device draws on the active screen buffer, which CONOUT$ names.
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    CHAR_INFO cells[4];
    SMALL_RECT area{10, 2, 13, 2};
    ASSERT_TRUE(ReadConsoleOutputW(out, cells, COORD{4, 1}, COORD{0, 0}, &area));
    CloseHandle(out);
    const WCHAR glyphs[] = {0x2554, 0x2550, L'A', 0x2557};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cells[i].Char.UnicodeChar, glyphs[i]) << i;
        EXPECT_EQ(cells[i].Attributes & 0xFF, 0x71) << i;
    }
}

}  // namespace
