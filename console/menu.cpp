/*
 * Lets the user choose from a bar of titles and the pull-down under each, and asks yes/no
 * questions. Each menu loop repaints its entries, waits in GetKey, and then moves the highlight,
 * beeps or ends with a number. MenuBar splits the tree into groups and alternates between BarMenu
 * and PullDownMenu until an entry is chosen or the bar is left. Moving sideways between pull-downs
 * goes through the keyboard queue: PullDownMenu pushes keys that it and then BarMenu read back.
 */
#include "console/menu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"

namespace console {
namespace {

constexpr int kStyleInverseBright = 3;

int Length(const char* s) {
    return static_cast<int>(strnlen(s, kVisibleCols));
}

// Position of the hot letter (the first of A..Z), or -1.
int HotLetterAt(const char* text) {
    // The scan is limited to the 80 visible columns, the same limit as in Length, so a hot letter
    // is never looked for beyond the part that is measured.
    for (int i = 0; text[i] != '\0' && i < kVisibleCols; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') return i;
    }
    return -1;
}

int FoldUpper(int key) {
    return (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
}

// The first entry whose hot letter is the key (folded), as a 0-based index, or -1.
int FindHotLetter(const std::vector<const char*>& texts, int key) {
    key = FoldUpper(key);
    for (size_t i = 0; i < texts.size(); ++i) {
        const int at = HotLetterAt(texts[i]);
        // When two entries share a hot letter, the earlier one wins and the later can be reached
        // by the arrows alone.
        if (at >= 0 && texts[i][at] == key) return static_cast<int>(i);
    }
    return -1;
}

// Prints a menu text in a field of width cells with its hot letter in the highlight style.
void PrintMenuText(const char* text, int row, int column, int width, int style, int hotStyle) {
    // The whole text goes first and the hot letter over it; in the other order the text would wipe
    // out the highlight. A width of 0 makes the field as long as the text.
    PrintAt(text, row, column, width, ' ', static_cast<uint32_t>(style));
    const int at = HotLetterAt(text);
    if (at >= 0) {
        const char hot[2] = {text[at], '\0'};
        PrintAt(hot, row, column + at, 1, ' ', static_cast<uint32_t>(hotStyle));
    }
}

std::vector<const char*> Entries(const char* const* list) {
    std::vector<const char*> v;
    for (; list != nullptr && *list != nullptr; ++list)
        v.push_back(*list);
    return v;
}

// The column (1-based) of each title on the bar: the first at 1, each further one
// (80 - total length) / (n - 1) columns after the end of the one before.
std::vector<int> TitleColumns(const std::vector<const char*>& titles) {
    std::vector<int> columns;
    const int n = static_cast<int>(titles.size());
    int total = 0;
    for (const char* t : titles)
        total += Length(t);
    // Three titles of 4 letters leave 80 - 12 = 68 cells, so the gap is 34 and the columns are 1,
    // 39 and 77, the last title ending at column 80. A remainder of the division stays at the
    // right end. A single title needs no gap, which also avoids dividing by zero.
    const int gap = n > 1 ? (kVisibleCols - total) / (n - 1) : 0;
    int column = 1;
    for (const char* t : titles) {
        columns.push_back(column);
        column += Length(t) + gap;
    }
    return columns;
}

void PushMenuKeys(int arrow) {
    // The order matters: Escape closes the open pull-down, the arrow then moves the bar's
    // highlight, and Ctrl-Enter opens the pull-down under the new title.
    PushKey(kKeyEscape);
    PushKey(arrow);
    PushKey(kKeyCtrlEnter);
}

}  // namespace

int BarMenu(const char* const* titleList, int row, int initial) {
    const std::vector<const char*> titles = Entries(titleList);
    const int n = static_cast<int>(titles.size());
    if (n == 0) return 0;
    const std::vector<int> columns = TitleColumns(titles);
    // Numbers are 1-based outside and 0-based inside; an initial value out of range, 0 included,
    // selects the first title.
    int current = initial >= 1 && initial <= n ? initial - 1 : 0;
    PrintAt("", row, 1, kVisibleCols, ' ', kStyleInverse);
    for (;;) {
        for (int i = 0; i < n; ++i) {
            const bool selected = i == current;
            PrintMenuText(titles[i], row, columns[i], 0, selected ? kStyleNormal : kStyleInverse,
                          selected ? kStyleBright : kStyleInverseBright);
        }
        const int key = GetKey();
        switch (key) {
            case KEY_LEFT:
                if (current > 0) --current;
                break;
            case KEY_RIGHT:
                if (current < n - 1) ++current;
                break;
            case kKeyEnter:
                return current + 1;
            case kKeyCtrlEnter:
                // The negative number tells MenuBar that the title was opened rather than chosen
                // with Enter, so passing over a command title with the arrows does not run it.
                return -(current + 1);
            case kKeyEscape:
            case KEY_F1:
                return 0;
            default: {
                const int found = FindHotLetter(titles, key);
                if (found >= 0) {
                    // The choice shows on the bar before its pull-down opens.
                    current = found;
                    for (int i = 0; i < n; ++i) {
                        PrintMenuText(titles[i], row, columns[i], 0,
                                      i == current ? kStyleNormal : kStyleInverse,
                                      i == current ? kStyleBright : kStyleInverseBright);
                    }
                    return found + 1;
                }
                Beep();
            }
        }
    }
}

int PullDownMenu(const char* const* itemList, int row, int column, int initial, int linked) {
    const std::vector<const char*> items = Entries(itemList);
    const int n = static_cast<int>(items.size());
    if (n == 0) return 0;
    int longest = 0;
    for (const char* item : items)
        longest = std::max(longest, Length(item));
    // Moves the box left so that its right edge stays on the visible screen. With a longest item
    // of 10 and column 75 the edge would be at 87; column becomes 68 and the edge 80.
    if (column + longest + 2 > kVisibleCols) column = kVisibleCols - 2 - longest;
    Window* w = OpenWindow(row, column, row + n + 1, column + longest + 2, "");
    int current = initial >= 1 && initial <= n ? initial - 1 : 0;
    int result = -1;
    while (result < 0) {
        for (int i = 0; i < n; ++i) {
            const bool selected = i == current;
            // The box is longest + 3 columns wide; without the two frame columns, longest + 1
            // remain for the item, so the highlight bar fills the whole inside.
            PrintMenuText(items[i], row + 1 + i, column + 1, longest + 1,
                          selected ? kStyleInverse : kStyleNormal,
                          selected ? kStyleInverseBright : kStyleBright);
        }
        const int key = GetKey();
        switch (key) {
            case KEY_DOWN:
                if (current < n - 1) ++current;
                break;
            case KEY_UP:
                if (current > 0) --current;
                break;
            case kKeyEnter:
                result = current + 1;
                break;
            case kKeyEscape:
            case KEY_F1:
                result = 0;
                break;
            case KEY_LEFT:
            case KEY_RIGHT:
                if (linked) {
                    // The menu is still open after this; the pushed Escape ends the loop on a
                    // following read, with result 0.
                    PushMenuKeys(key);
                } else {
                    Beep();
                }
                break;
            default: {
                const int found = FindHotLetter(items, key);
                if (found >= 0) {
                    result = found + 1;
                } else {
                    Beep();
                }
            }
        }
    }
    CloseWindow(&w);
    return result;
}

int MenuBar(const char* const* tree, int row, int initial) {
    std::vector<const char*> titles;
    std::vector<std::vector<const char*>> groups;
    // For "File", "Open", "Save", null, "Quit", null, null this yields the titles File and Quit,
    // with two items for the first and none for the second. The tree must have both closing nulls,
    // as the loops have no other end.
    for (const char* const* p = tree; p != nullptr && *p != nullptr;) {
        titles.push_back(*p++);
        std::vector<const char*> items;
        while (*p != nullptr)
            items.push_back(*p++);
        // PullDownMenu expects a null at the end of its list. Every group therefore holds at least
        // one element, and a size of 1 means a title without items.
        items.push_back(nullptr);
        groups.push_back(std::move(items));
        ++p;  // the null that ends the group
    }
    if (titles.empty()) return 0;
    const std::vector<int> columns = TitleColumns(titles);
    std::vector<const char*> titleList = titles;
    titleList.push_back(nullptr);
    const int n = static_cast<int>(titles.size());
    // A code of 203 splits into title 2 and item 3.
    int selected = initial / 100;
    int item = initial % 100;
    for (;;) {
        const int p = BarMenu(titleList.data(), row, selected);
        if (p == 0) return 0;
        const int title = p > 0 ? p : -p;
        if (title > n) return 0;
        const bool hasItems = groups[title - 1].size() > 1;
        if (!hasItems) {
            if (p > 0) return title * 100;
            selected = title;  // Ctrl-Enter on a command title does nothing
            continue;
        }
        // The initial item applies to the initial title alone, and item is set back to 1 after the
        // first pull-down that is left without a choice.
        const int i = PullDownMenu(groups[title - 1].data(), row + 1, columns[title - 1],
                                   title == initial / 100 ? item : 1, 1);
        if (i != 0) return title * 100 + i;
        selected = title;
        item = 1;
    }
}

int Confirm(const char* message) {
    const int length = Length(message);
    Window* w = OpenWindow(22, 1, 24, length + 5, "CONFIRM");
    // The field is two cells longer than the message, so centring leaves one blank on either side.
    PrintAt(message, 23, 3, length + 2, ' ', kPrintCentre);
    int answer = -1;
    while (answer < 0) {
        switch (GetKey()) {
            case kKeyEnter:
            case 'Y':
            case 'y':
            case 'S':
            case 's':
                answer = 1;
                break;
            case kKeyEscape:
            case 'N':
            case 'n':
                answer = 0;
                break;
            default:
                Beep();
        }
    }
    CloseWindow(&w);
    return answer;
}

}  // namespace console
