#include "console/file_chooser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "platform/cp437.h"
#include "platform/directory.h"
#include "platform/text_compare.h"

namespace console {
namespace {

constexpr int kGridTop = 14;
constexpr int kGridRows = 12;
constexpr int kGridColumns = 8;
constexpr int kPerPage = kGridRows * kGridColumns;  // 96
constexpr int kCellWidth = 10;
constexpr int kNameWidth = 8;
constexpr int kStyleInverseBright = 3;

// Entries keep the name as the file system spells it: this system's names are case-sensitive,
// so the chooser shows them as they are and opens exactly the name chosen. There are no drive
// letters here; ".." is the way up and a typed name may hold a path.
struct Entry {
    std::string name;  // files: without the extension
    bool directory = false;
    std::string shown;  // the name in the cells' character set
};

constexpr unsigned char kUndisplayable = '?';

// The code page 437 cell of a code point, or kUndisplayable.
unsigned char CellOf(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (platform::Cp437ToUnicode(static_cast<uint8_t>(b)) == cp)
            return static_cast<unsigned char>(b);
    }
    return kUndisplayable;
}

// Names are UTF-8: each character becomes the cell that shows it, a character the cells
// cannot show (or a byte that is not UTF-8) one "?".
std::string ShownName(const std::string& name) {
    std::string shown;
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        size_t more = 0;
        char32_t cp = lead;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, cp = lead & 0x07;
        }
        bool valid = (lead < 0x80 || more > 0) && i + more < name.size();
        for (size_t k = 1; valid && k <= more; ++k) {
            const unsigned char c = static_cast<unsigned char>(name[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        shown.push_back(static_cast<char>(valid ? CellOf(cp) : kUndisplayable));
        i += valid ? more + 1 : 1;
    }
    return shown;
}

// The entries of the current directory; false when it cannot be read (the list then holds
// only the way up, so the chooser never traps the user there).
bool BuildList(const char* pattern, bool withDirectories, std::vector<Entry>* out) {
    std::vector<platform::DirectoryEntry> listing;
    const bool readable = platform::ListDirectory(".", &listing);
    // The way up is always offered, also where the listing lacks it (a directory removed
    // while current, or one that cannot be read).
    if (std::none_of(listing.begin(), listing.end(),
                     [](const platform::DirectoryEntry& e) { return e.name == ".."; }))
        listing.push_back({"..", true});
    std::vector<Entry>& list = *out;
    list.clear();
    for (const platform::DirectoryEntry& e : listing) {
        if (e.directory) {
            if (withDirectories && e.name != ".") list.push_back({e.name, true, ShownName(e.name)});
        } else if (MatchPattern(pattern, e.name.c_str())) {
            const size_t dot = e.name.rfind('.');
            const std::string bare = dot == std::string::npos ? e.name : e.name.substr(0, dot);
            list.push_back({bare, false, ShownName(bare)});
        }
    }
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        const int c = platform::CompareIgnoringCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return readable;
}

void DrawCell(const Entry& e, int index, bool current) {
    const int slot = index % kPerPage;
    const int row = kGridTop + slot % kGridRows;
    const int column = 2 + (slot / kGridRows) * kCellWidth;
    const std::string shown =
        e.directory && e.name == ".." ? " parent " : e.shown.substr(0, kNameWidth);
    const int nameStyle =
        current ? kStyleInverseBright : (e.directory ? kStyleBright : kStyleNormal);
    PrintAt(e.directory ? "[" : " ", row, column, 1, ' ', kStyleNormal);
    PrintAt(shown.c_str(), row, column + 1, kNameWidth, ' ', static_cast<uint32_t>(nameStyle));
    PrintAt(e.directory ? "]" : " ", row, column + 1 + kNameWidth, 1, ' ', kStyleNormal);
}

void DrawPage(const std::vector<Entry>& list, int page, int current, bool readable) {
    ClearFrom(kGridTop, 1);
    // Beside the way up, which is then the only entry.
    if (!readable)
        PrintAt("This directory cannot be read.", kGridTop, 2 + kCellWidth, 0, ' ', kStyleAlert);
    const int first = page * kPerPage;
    const int last = std::min(static_cast<int>(list.size()), first + kPerPage);
    for (int i = first; i < last; ++i)
        DrawCell(list[static_cast<size_t>(i)], i, i == current);
}

}  // namespace

int ChooseFile(int row, int column, const char* pattern, std::string* result, int withDirectories) {
    // Typed names may be paths and keep their case.
    static const char kAccepted[] = "A-Za-z0-9_./~-";
    const char kEnds[] = {kKeyEnter,
                          kKeyEscape,
                          static_cast<char>(KEY_RIGHT),
                          static_cast<char>(KEY_LEFT),
                          static_cast<char>(KEY_UP),
                          static_cast<char>(KEY_DOWN),
                          static_cast<char>(KEY_PGDN),
                          static_cast<char>(KEY_PGUP),
                          static_cast<char>(KEY_HOME),
                          static_cast<char>(KEY_END),
                          0};
    std::vector<Entry> list;
    bool readable = BuildList(pattern, withDirectories != 0, &list);
    int current = 0;
    int shownPage = -1;
    for (;;) {
        const int count = static_cast<int>(list.size());
        if (count > 0 && current >= count) current = count - 1;
        const int page = current / kPerPage;
        if (page != shownPage) {
            DrawPage(list, page, count > 0 ? current : -1, readable);
            shownPage = page;
        } else if (count > 0) {
            DrawCell(list[static_cast<size_t>(current)], current, true);
        }
        const Entry* entry = count > 0 ? &list[static_cast<size_t>(current)] : nullptr;
        char text[kNameWidth + 1] = {};
        if (entry != nullptr && !entry->directory)
            std::strncpy(text, entry->shown.c_str(), kNameWidth);
        const std::string initial = text;
        const int key = EditLine(text, row, column, kNameWidth, '.', kAccepted, kEnds,
                                 kEditKeepText | kEditReplaceFirst);
        text[kNameWidth] = '\0';
        const std::string typed = text;
        if (entry != nullptr) DrawCell(*entry, current, false);
        const int pageFirst = page * kPerPage;
        const int pageLast = std::min(count, pageFirst + kPerPage) - 1;
        switch (key) {
            case kKeyEscape:
                ClearFrom(kGridTop, 1);
                return 0;
            case kKeyEnter:
                if (!typed.empty() && typed != initial) {
                    *result = typed;
                    ClearFrom(kGridTop, 1);
                    return 1;
                }
                if (entry == nullptr) {
                    Beep();
                } else if (!entry->directory) {
                    *result = entry->name;
                    ClearFrom(kGridTop, 1);
                    return 1;
                } else {
                    if (!platform::ChangeDirectory(entry->name)) Beep();
                    readable = BuildList(pattern, withDirectories != 0, &list);
                    current = 0;
                    shownPage = -1;
                }
                break;
            case KEY_DOWN:
                if (current % kGridRows < kGridRows - 1 && current + 1 < count) ++current;
                break;
            case KEY_UP:
                if (current % kGridRows > 0) --current;
                break;
            case KEY_RIGHT:
                // The next column, past the last one the next page; past the end the last entry.
                current = std::min(current + kGridRows, std::max(count - 1, 0));
                break;
            case KEY_LEFT:
                current = std::max(current - kGridRows, 0);
                break;
            case KEY_PGDN:
                current =
                    pageFirst + kPerPage < count ? pageFirst + kPerPage : std::max(count - 1, 0);
                break;
            case KEY_PGUP:
                current = page > 0 ? pageFirst - 1 : 0;
                break;
            case KEY_HOME:
                current = pageFirst;
                break;
            case KEY_END:
                current = std::max(pageLast, 0);
                break;
            default:
                break;
        }
    }
}

}  // namespace console
