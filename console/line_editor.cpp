/*
 * Lets the user edit one line of text in a screen field and returns the key that ended it.
 * EditLine fits the field to the screen, builds the two key sets and makes a LineEditor for the
 * one call. Run draws the field, takes a key and offers it in turn to the hot keys, the accepted
 * set, the terminators, Escape and the editing keys. It works on a private copy, so the caller's
 * buffer changes only at the end.
 */
#include "console/line_editor.h"

#include <cctype>
#include <cstring>

#include "console/charset.h"
#include "console/kit.h"

namespace console {

using detail::K;
using detail::Kit;

namespace {

bool IsWordChar(unsigned char c) {
    return std::isalnum(c) != 0;
}

// Both len_ and cursor_ stay within 0..width_, but the cursor may stand beyond len_, in a gap that
// is not yet text. len_ alone marks where text_ ends.
class LineEditor {
  public:
    LineEditor(int row, int col, int width, unsigned char fill, uint32_t flags)
        : row_(row), col_(col), width_(width), fill_(fill), flags_(flags) {}

    int Run(char* buffer, const CharSet& accepted, const CharSet& terminators);

  private:
    void Show() const;
    void ShowFinal() const;
    void Bell() const {
        if (!(flags_ & kEditQuiet)) Beep();
    }
    void TypeCharacter(unsigned char key);
    // An editing key; false when the key means nothing here (it is dropped).
    bool EditKey(int key, bool spaceAccepted);
    void Erase(int from, int count) {
        // Needs from + count <= len_. Erase(1, 2) on ABCDE moves DE down to index 1 and leaves ADE
        // with len_ 3.
        std::memmove(text_ + from, text_ + from + count, len_ - from - count);
        len_ -= count;
    }
    // The text as it lies in the field on exit: justified with kEditPad, else left.
    void Layout(unsigned char* cells) const;

    const int row_, col_, width_;
    const unsigned char fill_;
    const uint32_t flags_;
    unsigned char text_[kScreenCols + 1] = {};
    int len_ = 0;
    int cursor_ = 0;
};

void LineEditor::Show() const {
    unsigned char cells[kScreenCols];
    for (int i = 0; i < width_; ++i) {
        cells[i] = i < len_ ? ((flags_ & kEditHidden) ? fill_ : text_[i]) : fill_;
    }
    detail::PrintCells(cells, width_, row_, col_, flags_ & kEditStyleMask);
}

void LineEditor::Layout(unsigned char* cells) const {
    std::memset(cells, ' ', width_);
    const int pad = width_ - len_;
    int left = 0;
    // The alignment flags count only with kEditPad, and centring wins over right. With width 10
    // and length 3 the text starts at 3 when centred, at 7 when right-justified.
    if (flags_ & kEditPad)
        left = (flags_ & kEditCentre) ? pad / 2 : (flags_ & kEditRight) ? pad : 0;
    std::memcpy(cells + left, text_, len_);
}

void LineEditor::ShowFinal() const {
    // What stays on screen is the text and spaces after it (never the fill characters), and
    // for hidden entry the mask rather than the text.
    unsigned char cells[kScreenCols];
    Layout(cells);
    if (flags_ & kEditHidden) {
        for (int i = 0; i < width_; ++i) {
            if (cells[i] != ' ') cells[i] = fill_;
        }
    }
    detail::PrintCells(cells, width_, row_, col_, flags_ & kEditStyleMask);
}

void LineEditor::TypeCharacter(unsigned char key) {
    if (cursor_ < len_) {
        if (K().insertMode) {
            if (len_ >= width_) {
                Bell();
                return;
            }
            std::memmove(text_ + cursor_ + 1, text_ + cursor_, len_ - cursor_);
            ++len_;
        }
        text_[cursor_++] = key;
        return;
    }
    if (len_ >= width_ || cursor_ >= width_) {
        Bell();
        return;
    }
    // Past the end of the text: the gap becomes spaces.
    std::memset(text_ + len_, ' ', cursor_ - len_);
    // With len_ 3 and cursor_ 6, cells 3 to 5 are now spaces, the key goes to 6 and len_ becomes
    // 7.
    text_[cursor_++] = key;
    len_ = cursor_;
}

bool LineEditor::EditKey(int key, bool spaceAccepted) {
    switch (key) {
        case KEY_LEFT:
            if (cursor_ > 0) --cursor_;
            return true;
        case KEY_RIGHT:
            if (cursor_ < (spaceAccepted ? width_ : len_)) ++cursor_;
            return true;
        case KEY_HOME:
            cursor_ = 0;
            return true;
        case KEY_END:
            cursor_ = len_;
            return true;
        case KEY_DELETE:
            if (cursor_ < len_) Erase(cursor_, 1);
            return true;
        case KEY_BACKSPACE:
            if (cursor_ > len_) {
                --cursor_;
            } else if (cursor_ > 0) {
                Erase(--cursor_, 1);
            }
            return true;
        case KEY_DEL_TO_END:
            if (cursor_ < len_) len_ = cursor_;
            return true;
        case KEY_DEL_TO_START:
            Erase(0, cursor_ < len_ ? cursor_ : len_);
            cursor_ = 0;
            return true;
        case KEY_CLEAR_FIELD:
            len_ = cursor_ = 0;
            return true;
        case KEY_NEXT_WORD:
            if (cursor_ > len_) cursor_ = len_;
            // Skips the rest of the word, then what separates it from the next: in "ab, cd" the
            // cursor goes from 0 to 4.
            while (cursor_ < len_ && IsWordChar(text_[cursor_]))
                ++cursor_;
            while (cursor_ < len_ && !IsWordChar(text_[cursor_]))
                ++cursor_;
            return true;
        case KEY_PREV_WORD:
            if (cursor_ > len_) cursor_ = len_;
            while (cursor_ > 0 && IsWordChar(text_[cursor_ - 1]))
                --cursor_;
            while (cursor_ > 0 && !IsWordChar(text_[cursor_ - 1]))
                --cursor_;
            return true;
        default:
            return false;
    }
}

int LineEditor::Run(char* buffer, const CharSet& accepted, const CharSet& terminators) {
    Kit& k = K();
    if (flags_ & kEditBell) Beep();
    if ((flags_ & kEditKeepText) && buffer != nullptr) {
        // Reads at most width_ bytes, so a buffer filled to the width needs no terminating zero.
        len_ = static_cast<int>(strnlen(buffer, width_));
        std::memcpy(text_, buffer, len_);
    }
    cursor_ = (flags_ & kEditReplaceFirst) ? 0 : len_;
    const bool savedInsert = k.insertMode;
    if (flags_ & kEditOverwrite) k.insertMode = false;
    const bool spaceAccepted = InCharSet(' ', &accepted);

    bool firstKey = true;
    int key;
    for (;;) {
        Show();
        GotoRowCol(row_, col_ + cursor_);
        ShowCursor();
        key = detail::NextRawKey(-1);
        // NextRawKey leaves the hot keys to this call, which can pass the cursor position. After a
        // handler ran the field is drawn anew and firstKey is unchanged.
        if (detail::RunHotKey(key, cursor_)) continue;
        if ((flags_ & kEditUpper) && key >= 'a' && key <= 'z') key -= 'a' - 'A';

        if (InCharSet(key, &accepted)) {
            if (firstKey && (flags_ & kEditReplaceFirst)) len_ = cursor_ = 0;
            TypeCharacter(static_cast<unsigned char>(key));
            // The key turned into Enter ends the edit only if Enter is among the terminators;
            // otherwise the loop goes on.
            if ((flags_ & kEditAutoEnter) && len_ >= width_) key = kKeyEnter;
            if (InCharSet(key, &terminators)) break;
        } else if (InCharSet(key, &terminators)) {
            break;
        } else if (key == kKeyEscape) {
            // Reached only when Escape is neither accepted nor a terminator. As a terminator it
            // ends the edit with the text kept; here the text is emptied.
            len_ = cursor_ = 0;
            break;
        } else if (!EditKey(key, spaceAccepted)) {
            Bell();
            continue;  // dropped: the first-key state goes on
        }
        // Editing keys count too: after a Left the next character no longer replaces the whole
        // text.
        firstKey = false;
    }

    if (buffer != nullptr) {
        if (flags_ & kEditPad) {
            unsigned char cells[kScreenCols];
            Layout(cells);
            std::memcpy(buffer, cells, width_);
        } else {
            std::memcpy(buffer, text_, len_);
            // Zeros run through buffer[width_], so the buffer needs width_ + 1 bytes: width 8 and
            // length 3 give 6 zeros. The padded form above writes exactly width_ bytes and no
            // zero.
            std::memset(buffer + len_, 0, width_ - len_ + 1);
        }
    }
    ShowFinal();
    HideCursor();
    ResetStyle();
    if (flags_ & kEditOverwrite) k.insertMode = savedInsert;
    return key;
}

}  // namespace

int EditLine(char* buffer, int row, int column, int width, int fill, const char* accepted,
             const char* terminators, uint32_t flags) {
    const int r = detail::ClampRow(row);
    const int c = detail::ClampCol(column);
    if (width < 0) width = 0;
    // The clipped width also keeps the cell arrays of kScreenCols bytes in bounds and sets how
    // much of the buffer is written.
    if (width > kScreenCols - c) width = kScreenCols - c;
    CharSet acceptedSet, terminatorSet;
    BuildCharSet(accepted, &acceptedSet);
    BuildKeySet(terminators, &terminatorSet);
    LineEditor editor(r, c, width, static_cast<unsigned char>(fill), flags);
    return editor.Run(buffer, acceptedSet, terminatorSet);
}

}  // namespace console
