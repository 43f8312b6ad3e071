// The keyboard: one byte a key, function and editing keys folded into 0x80..0xFF, a queue of
// pushed-back keys, hot keys, and the insert mode that the Insert key toggles.
#pragma once
#include <cstdint>

namespace console {

constexpr int KEY_F1 = 0x91;
constexpr int KEY_F2 = 0x92;
constexpr int KEY_F3 = 0x93;
constexpr int KEY_F4 = 0x94;
constexpr int KEY_F5 = 0x95;
constexpr int KEY_F6 = 0x96;
constexpr int KEY_F7 = 0x97;
constexpr int KEY_F8 = 0x98;
constexpr int KEY_F9 = 0x99;
constexpr int KEY_F10 = 0x9A;
constexpr int KEY_DOWN = 0x8A;
constexpr int KEY_UP = 0x8B;
constexpr int KEY_LEFT = 0x8C;
constexpr int KEY_RIGHT = 0x8D;
constexpr int KEY_HOME = 0xB1;
constexpr int KEY_END = 0xB2;
constexpr int KEY_CLEAR_FIELD = 0xB3;
constexpr int KEY_DEL_TO_END = 0xB4;
constexpr int KEY_DEL_TO_START = 0xB5;
constexpr int KEY_NEXT_WORD = 0xB6;
constexpr int KEY_PREV_WORD = 0xB7;
constexpr int KEY_DELETE = 0xB8;
constexpr int KEY_BACKSPACE = 0xB9;
constexpr int KEY_PGDN = 0xBA;
constexpr int KEY_PGUP = 0xBB;

constexpr int kKeyEnter = 13;
constexpr int kKeyCtrlEnter = 10;
constexpr int kKeyEscape = 27;
constexpr int kKeyTab = 9;

// The code a key read from the console folds to: for a prefixed (extended) key its code
// through the extended table, else the byte through the control-key table. 0 means ignored,
// 0xFF is Insert.
int FoldExtendedKey(int code);
int FoldPlainKey(int byte);

// Raw reader: poll >= 0 returns 0 at once when no key is waiting; poll < 0 waits. Insert
// toggles insert mode and is not returned. When the keyboard is gone (hang-up, or no terminal)
// a blocking read ends the process with status 1; the exit hook gives the terminal back.
int ReadKey(int poll);
// The key as the keyboard reports it, for programs that pass keys on (the terminal emulator):
// a plain byte, or kExtendedKey + the extended code for prefixed keys (Insert and the keys the
// fold ignores included); 0 when none came within timeoutMs (negative: wait). Neither the queue
// nor the hot keys are involved.
constexpr int kExtendedKey = 0x100;
int ReadKeyCode(int timeoutMs);
// Waits up to timeoutMs for a key: the key, or 0 when none came. Insert toggles insert mode as
// in ReadKey; the wait does not restart for it.
int WaitKey(int timeoutMs);
// The next key from the queue or the keyboard, after the hot keys have had their turn.
int GetKeyEx(int poll);
int GetKey();
int PollKey();
// Keys that the next reads return, in order, before any keystroke (the queue holds 100).
void PushKeys(const char* text);
void PushKey(int key);
// The key the next read takes from the queue, left there; 0 when the queue is empty.
int PeekQueuedKey();

// A hot key's handler gets the key and the editing position (-1 outside the line editor).
using HotKeyHandler = void (*)(int key, int position);
struct HotKey;
// Returns the entry, or null when memory runs out.
HotKey* SetHotKey(int key, HotKeyHandler handler);
// Removes the most recently added entry for the key.
void ClearHotKey(int key);

// Called whenever a key comes from the keyboard (not from the key queue); null for none.
void SetKeyObserver(void (*observer)());

bool InsertMode();
void SetInsertMode(bool on);

}  // namespace console
