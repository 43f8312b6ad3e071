/*
 * Shows and edits form fields on the console. ShowField turns a stored value into text and prints
 * it; AcceptField edits one field and converts the text back through TextToValue, with separate
 * editors for choices and number lists. EditFields runs AcceptField over a range and moves between
 * fields by the key it returns. All of them work on the caller's Field array and the values it
 * points to. A negative type acts as its absolute value, but lets empty input leave the value
 * alone.
 */
#include "console/fields.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/charset.h"
#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "console/window.h"

namespace console {
namespace {

constexpr int kNumberListWidth = 31;
constexpr uint32_t kZeroFill = 0x10000;

int ChoiceCount(const Field* field) {
    int n = 0;
    if (field->choices != nullptr) {
        while (field->choices[n] != nullptr)
            ++n;
    }
    return n;
}

int LongestChoice(const Field* field) {
    int longest = 0;
    for (int i = 0; i < ChoiceCount(field); ++i) {
        int len = static_cast<int>(strnlen(field->choices[i], kScreenCols));
        if (len > longest) longest = len;
    }
    return field->maxWidth > 0 && longest > field->maxWidth ? field->maxWidth : longest;
}

// Choices are shown at least as wide as the longest one, so that a shorter choice always
// covers a longer one shown before it.
int ChoiceWidth(const Field* field) {
    int longest = LongestChoice(field);
    const int width = field->width > longest ? field->width : longest;
    // A maxWidth limits only when above 0: with width 4 and choices of 3 and 7 characters the
    // result is 7, and a maxWidth of 5 cuts it to 5.
    return field->maxWidth > 0 && width > field->maxWidth ? field->maxWidth : width;
}

uint16_t& ChoiceIndex(const Field* field) {
    return *static_cast<uint16_t*>(field->value);
}

int EditChoice(Field* field, const char* terminators, uint32_t flags) {
    const int n = ChoiceCount(field);
    const int longest = LongestChoice(field);
    // The remainder brings a stored index past the end back into range: 7 with 3 choices starts at
    // 1. Changes stay in this local until a terminator key arrives.
    int index = n > 0 ? ChoiceIndex(field) % n : 0;
    CharSet ends;
    BuildKeySet(terminators, &ends);
    for (;;) {
        PrintAt(n > 0 ? field->choices[index] : "", field->row, field->column, longest, ' ',
                kStyleInverse);
        int key = GetKey();
        if (n > 0) {
            switch (key) {
                case ' ':
                case KEY_RIGHT:
                    index = (index + 1) % n;
                    continue;
                case KEY_LEFT:
                    index = (index + n - 1) % n;
                    continue;
                case '+':
                case 'Y':
                case 'y':
                case 'S':
                case 's':
                    if (index < n - 1) ++index;
                    continue;
                case '-':
                case 'N':
                case 'n':
                    if (index > 0) --index;
                    continue;
                default:
                    break;
            }
        }
        // Keys handled by the switch never get this far, so they cannot act as terminators while
        // there are choices.
        if (InCharSet(key, &ends)) {
            if (n > 0) ChoiceIndex(field) = static_cast<uint16_t>(index);
            ShowField(field, flags);
            return key;
        }
    }
}

int EditNumberList(Field* field, uint32_t flags) {
    char text[kNumberListWidth + 8] = {};
    NumberList& list = *static_cast<NumberList*>(field->value);
    // An empty list would come out as "NONE", so the edit starts blank instead.
    if (list.count > 0) ValueToText(kTypeNumberList, &list, kNumberListWidth, text, sizeof text);
    // Number lists use these four keys, whatever terminators were given to AcceptField.
    const char ends[] = {kKeyEnter, kKeyEscape, static_cast<char>(KEY_DOWN),
                         static_cast<char>(KEY_UP), 0};
    int key = EditLine(text, field->row, field->column, kNumberListWidth, ' ', "0-9, ", ends,
                       flags | kEditKeepText);
    text[kNumberListWidth] = '\0';
    if (key != kKeyEscape) TextToValue(kTypeNumberList, text, kNumberListWidth, &list);
    ShowField(field, flags);
    return key;
}

}  // namespace

void ShowField(const Field* field, uint32_t flags) {
    flags |= field->flags;
    const int fill = (flags & kZeroFill) ? '0' : ' ';
    const uint32_t printFlags = flags & (kPrintStyleMask | kPrintCentre | kPrintRight);
    const int type = std::abs(field->type);
    if (type == kTypeChoice) {
        const int n = ChoiceCount(field);
        // A missing value takes n as its index, which is out of range and so prints "INVALID" like
        // a bad stored index.
        const int index = field->value != nullptr ? ChoiceIndex(field) : n;
        PrintAt(index < n ? field->choices[index] : "INVALID", field->row, field->column,
                ChoiceWidth(field), fill, printFlags);
        return;
    }
    char text[kScreenCols + 8];
    const int width = type == kTypeNumberList ? kNumberListWidth : field->width;
    ValueToText(type, field->value, field->width, text, sizeof text);
    PrintAt(text, field->row, field->column, width, fill, printFlags);
}

void ShowFields(const Field* fields, int first, int last, uint32_t flags) {
    for (int i = first; i <= last; ++i)
        ShowField(&fields[i], flags);
}

int AcceptField(Field* field, const char* terminators, uint32_t flags) {
    if (field == nullptr || field->value == nullptr) return kKeyEscape;
    flags |= field->flags;
    const int type = std::abs(field->type);
    const bool emptyKeeps = field->type < 0;
    if (type == kTypeChoice) return EditChoice(field, terminators, flags);
    if (type == kTypeNumberList) return EditNumberList(field, flags);

    const char* accepted = AcceptedCharacters(type);
    if (accepted == nullptr) {
        ErrorBox("Illegal DataType code passed to AcceptField");
        std::exit(0);
    }
    // TextToValue compares state letters by exact case with a table of capitals, hence the
    // upper-case flag.
    if (type == kTypeState) flags |= kEditUpper;

    int key;
    for (;;) {
        char text[kScreenCols + 8] = {};
        if (flags & kEditKeepText) ValueToText(type, field->value, field->width, text, sizeof text);
        key = EditLine(text, field->row, field->column, field->width, '.', accepted, terminators,
                       flags);
        text[kScreenCols] = '\0';
        bool accepted_ = false;
        // Skips both the conversion and the check, so the old value stays.
        if (emptyKeeps && text[0] == '\0') {
            accepted_ = true;
        } else if (TextToValue(type, text, field->width, field->value)) {
            if (key != kKeyEscape) {
                // The check sees the value after conversion has stored it, and a zero result keeps
                // Enter from leaving the field.
                accepted_ =
                    field->check == nullptr || field->check(field->value, field->width, field) != 0;
            }
        } else if (key != kKeyEscape) {
            ErrorBox("Unacceptable format of data");
        }
        // Only Enter is held back by bad input; any other key that ended the edit leaves the
        // field.
        if (key != kKeyEnter || accepted_) break;
    }
    ShowField(field, flags);
    return key;
}

int EditFields(Field* fields, int first, int last, int start, const char* terminators,
               uint32_t flags) {
    if (last < first) return 0;
    // The flags stay set in the fields after the return, and AcceptField picks them up from there,
    // so it is passed 0 below.
    for (int i = first; i <= last; ++i)
        fields[i].flags |= flags;
    std::string ends = terminators != nullptr ? terminators : "";
    ends.push_back(static_cast<char>(KEY_DOWN));
    ends.push_back(static_cast<char>(KEY_UP));
    int current = start < first ? first : (start > last ? last : start);
    for (;;) {
        int key = AcceptField(&fields[current], ends.c_str(), 0);
        // On a later visit AcceptField then fills the line from the stored value instead of
        // starting empty.
        if (key != kKeyEscape) fields[current].flags |= kEditKeepText;
        // Enter moves on except at the last field, where it is returned; Down and Up are returned
        // only when there is no field further that way.
        if (key == KEY_DOWN || (key == kKeyEnter && current < last)) {
            if (current == last) return key;
            ++current;
        } else if (key == KEY_UP) {
            if (current == first) return key;
            --current;
        } else {
            return key;
        }
    }
}

// The array must end with an entry whose text is null; a null array prints nothing.
void PrintLabels(const Label* labels) {
    for (; labels != nullptr && labels->text != nullptr; ++labels) {
        PrintAt(labels->text, labels->row, labels->column, 0, ' ', labels->flags);
    }
}

}  // namespace console
