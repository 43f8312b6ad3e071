/*
 * Turns the bytes of the console device into one-byte key codes and hands them out in layers.
 * ReadKeyWithin flushes the screen, reads a byte and folds it; NextRawKey puts the queue of
 * pushed-back keys ahead of that; GetKeyEx adds the hot keys and reads on until a key comes that
 * no handler took. ReadKeyCode goes past folding, queue and hot keys. The state lives in the Kit
 * behind K(), which the line editor shares.
 */
#include "console/keyboard.h"

#include <cstdlib>
#include <new>

#include "console/kit.h"

namespace console {

using detail::K;
using detail::Kit;

namespace {

constexpr int kInsertCode = 0xFF;

struct ExtendedFold {
    unsigned char table[256] = {};
    constexpr ExtendedFold() {
        // Relies on the ten KEY_F codes being consecutive: n = 9 sets table[0x44] to 0x9A, which
        // is KEY_F10.
        for (int n = 0; n < 10; ++n)
            table[0x3B + n] = static_cast<unsigned char>(KEY_F1 + n);
        table[0x50] = KEY_DOWN;
        table[0x48] = KEY_UP;
        table[0x4B] = KEY_LEFT;
        table[0x4D] = KEY_RIGHT;
        table[0x47] = KEY_HOME;
        table[0x4F] = KEY_END;
        table[0x53] = KEY_DELETE;
        table[0x51] = KEY_PGDN;
        table[0x49] = KEY_PGUP;
        table[0x52] = kInsertCode;
        table[0x08] = 0x7F;
    }
};
constexpr ExtendedFold kExtended;

}  // namespace

int FoldExtendedKey(int code) {
    return kExtended.table[code & 0xFF];
}

int FoldPlainKey(int byte) {
    switch (byte & 0xFF) {
        case 1:
            return KEY_HOME;
        case 4:
            return KEY_DEL_TO_END;
        case 6:
            return KEY_NEXT_WORD;
        case 7:
            return KEY_END;
        case 8:
            return KEY_BACKSPACE;
        case 18:
            return KEY_PREV_WORD;
        case 21:
            return KEY_DEL_TO_START;
        case 22:
            return KEY_DELETE;
        case 25:
            return KEY_CLEAR_FIELD;
        default:
            return byte & 0xFF;
    }
}

namespace {

// The reader behind ReadKey and WaitKey: timeoutMs < 0 waits for a key, else returns 0 when
// none came within the time.
int ReadKeyWithin(int timeoutMs) {
    Kit& k = K();
    if (!k.open) {
        if (timeoutMs >= 0) return 0;
        std::exit(1);  // no screen, no keyboard: nothing could ever answer
    }
    FlushScreen();
    for (;;) {
        int b = k.device->ReadByte(timeoutMs);
        if (b == platform::kNoKey) {
            if (timeoutMs >= 0) return 0;
            continue;
        }
        if (b == platform::kInputClosed) {
            // Nobody is left to answer: end the process (the exit hook restores the terminal).
            std::exit(1);
        }
        // Called before the fold, so it also runs for Insert and for keys that are then ignored.
        if (k.keyObserver != nullptr) k.keyObserver();
        int code;
        if (b == 0x00 || b == 0xE0) {
            // The second byte is read without waiting, so a prefix that comes alone gives code 0
            // and is dropped. For example 0xE0, 0x48 becomes KEY_UP.
            int e = k.device->ReadByte(0);
            code = e >= 0 ? FoldExtendedKey(e) : 0;
        } else {
            code = FoldPlainKey(b);
        }
        if (code != 0 && code != kInsertCode) return code;
        if (code == kInsertCode) {
            k.insertMode = !k.insertMode;
            if (k.cursorVisible) ShowCursor();
        }
        if (timeoutMs > 0) timeoutMs = 0;  // a key that is not returned ends a timed wait
    }
}

}  // namespace

int ReadKeyCode(int timeoutMs) {
    Kit& k = K();
    if (!k.open) {
        if (timeoutMs >= 0) return 0;
        std::exit(1);
    }
    FlushScreen();
    for (;;) {
        const int b = k.device->ReadByte(timeoutMs);
        if (b == platform::kNoKey) {
            if (timeoutMs >= 0) return 0;
            continue;
        }
        if (b == platform::kInputClosed) std::exit(1);
        if (k.keyObserver != nullptr) k.keyObserver();
        if (b == 0x00 || b == 0xE0) {
            const int e = k.device->ReadByte(0);
            // Kept above the one-byte range: 0xE0, 0x52 gives 0x152, so Insert reaches the caller
            // instead of toggling the mode.
            if (e >= 0) return kExtendedKey + e;
            continue;
        }
        return b;
    }
}

int ReadKey(int poll) {
    return ReadKeyWithin(poll >= 0 ? 0 : -1);
}

int WaitKey(int timeoutMs) {
    // A negative time only polls here, whereas in ReadKeyWithin it would wait without limit.
    return ReadKeyWithin(timeoutMs < 0 ? 0 : timeoutMs);
}

namespace detail {

int NextRawKey(int poll) {
    Kit& k = K();
    if (k.queueCount > 0) {
        int key = k.queue[k.queueRead];
        // A ring: index 99 is followed by 0. queueCount decides whether it is empty, since the two
        // indexes are equal both when it is empty and when it is full.
        k.queueRead = (k.queueRead + 1) % kKeyQueueSize;
        --k.queueCount;
        return key;
    }
    return ReadKey(poll);
}

bool RunHotKey(int key, int position) {
    Kit& k = K();
    HotKey* entry = nullptr;
    for (HotKey* h : k.hotKeys) {
        // An entry whose handler is running is passed over, so a handler that reads the same key
        // gets it as a plain key or starts the next idle entry instead of itself.
        if (!h->active && h->key == key) {
            entry = h;
            break;
        }
    }
    if (entry == nullptr) return false;
    entry->active = true;
    // Copied before the call, because the handler may delete the entry through ClearHotKey;
    // afterwards it is looked up by serial and the old pointer is not used.
    const unsigned serial = entry->serial;
    entry->handler(key, position);
    // The handler may have removed its own entry.
    for (HotKey* h : k.hotKeys) {
        if (h->serial == serial) h->active = false;
    }
    return true;
}

}  // namespace detail

int GetKeyEx(int poll) {
    for (;;) {
        int key = detail::NextRawKey(poll);
        if (key == 0) return 0;
        if (!detail::RunHotKey(key, -1)) return key;
    }
}

int GetKey() {
    return GetKeyEx(-1);
}

int PollKey() {
    return GetKeyEx(0);
}

void PushKey(int key) {
    Kit& k = K();
    key &= 0xFF;
    // 0 is the answer for no key, so it cannot be queued; when the queue is full the new key is
    // dropped.
    if (key == 0 || k.queueCount >= detail::kKeyQueueSize) return;
    k.queue[k.queueWrite] = static_cast<unsigned char>(key);
    k.queueWrite = (k.queueWrite + 1) % detail::kKeyQueueSize;
    ++k.queueCount;
}

int PeekQueuedKey() {
    const detail::Kit& k = detail::K();
    return k.queueCount > 0 ? k.queue[k.queueRead] : 0;
}

void PushKeys(const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text)
        PushKey(static_cast<unsigned char>(*text));
}

HotKey* SetHotKey(int key, HotKeyHandler handler) {
    Kit& k = K();
    if (handler == nullptr) return nullptr;
    HotKey* h = new (std::nothrow) HotKey;
    if (h == nullptr) return nullptr;
    h->key = key & 0xFF;
    h->handler = handler;
    h->serial = k.nextHotKeySerial++;
    try {
        k.hotKeys.push_back(h);
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    return h;
}

void ClearHotKey(int key) {
    Kit& k = K();
    for (auto it = k.hotKeys.rbegin(); it != k.hotKeys.rend(); ++it) {
        if ((*it)->key == (key & 0xFF)) {
            delete *it;
            // A reverse iterator's base() is the element after it, so the next one's base() is the
            // entry itself.
            k.hotKeys.erase(std::next(it).base());
            return;
        }
    }
}

void SetKeyObserver(void (*observer)()) {
    K().keyObserver = observer;
}

bool InsertMode() {
    return K().insertMode;
}

void SetInsertMode(bool on) {
    K().insertMode = on;
}

}  // namespace console
