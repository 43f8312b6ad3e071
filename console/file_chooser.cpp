#include "console/file_chooser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/keyboard.h"
#include "console/line_editor.h"
#include "console/screen.h"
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
};

std::vector<Entry> BuildList(const char* pattern, bool withDirectories) {
    std::vector<platform::DirectoryEntry> listing;
    platform::ListDirectory(".", &listing);
    std::vector<Entry> list;
    for (const platform::DirectoryEntry& e : listing) {
        if (e.directory) {
            if (withDirectories && e.name != ".") list.push_back({e.name, true});
        } else if (MatchPattern(pattern, e.name.c_str())) {
            const size_t dot = e.name.rfind('.');
            list.push_back({dot == std::string::npos ? e.name : e.name.substr(0, dot), false});
        }
    }
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        const int c = platform::CompareIgnoringCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return list;
}

void DrawCell(const Entry& e, int index, bool current) {
    const int slot = index % kPerPage;
    const int row = kGridTop + slot % kGridRows;
    const int column = 2 + (slot / kGridRows) * kCellWidth;
    const std::string shown =
        e.directory && e.name == ".." ? " parent " : e.name.substr(0, kNameWidth);
    const int nameStyle =
        current ? kStyleInverseBright : (e.directory ? kStyleBright : kStyleNormal);
    PrintAt(e.directory ? "[" : " ", row, column, 1, ' ', kStyleNormal);
    PrintAt(shown.c_str(), row, column + 1, kNameWidth, ' ', static_cast<uint32_t>(nameStyle));
    PrintAt(e.directory ? "]" : " ", row, column + 1 + kNameWidth, 1, ' ', kStyleNormal);
}

void DrawPage(const std::vector<Entry>& list, int page, int current) {
    ClearFrom(kGridTop, 1);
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
    std::vector<Entry> list = BuildList(pattern, withDirectories != 0);
    int current = 0;
    int shownPage = -1;
    for (;;) {
        const int count = static_cast<int>(list.size());
        if (count > 0 && current >= count) current = count - 1;
        const int page = current / kPerPage;
        if (page != shownPage) {
            DrawPage(list, page, count > 0 ? current : -1);
            shownPage = page;
        } else if (count > 0) {
            DrawCell(list[static_cast<size_t>(current)], current, true);
        }
        const Entry* entry = count > 0 ? &list[static_cast<size_t>(current)] : nullptr;
        char text[kNameWidth + 1] = {};
        if (entry != nullptr && !entry->directory)
            std::strncpy(text, entry->name.c_str(), kNameWidth);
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
                    list = BuildList(pattern, withDirectories != 0);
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
