/*
 * Runs the two forms that edit the terminal and register viewer parts of the shared setup record.
 * Each form takes a copy of the record, builds a table of fields that point straight into the live
 * record, and loops over the field editor until an ending key is accepted. Escape puts the copy
 * back; any other accepted key leaves the edits in memory and, when the caller asks for it, offers
 * to write them to the startup file.
 */
#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

constexpr uint32_t kKeep = console::kEditKeepText;
// The window width is worked out from this column, so it must match the literal 46 in the terminal
// form's field table.
constexpr int kTerminalFieldColumn = 46;
// The record stores the index into this list, so the order matters: ConfigureViewer tests for 1,
// "Priority". The null pointer ends the list.
const char* const kPriorityTexts[] = {"Non-Priority", "Priority", nullptr};

// Builds one row of a form. The value pointer is kept, not the value, so it must outlive the form
// and point to storage that fits the type; here that is a uint16_t in the setup record.
console::Field At(int row, int column, int width, int type, void* value,
                  const char* const* choices = nullptr, console::FieldCheck check = nullptr) {
    console::Field f;
    f.row = row;
    f.column = column;
    f.width = width;
    f.type = type;
    f.value = value;
    f.choices = choices;
    f.check = check;
    return f;
}

// Accepts 1 to 20. The comma operator drops ShowError's result, so a bad value gives 0 even when
// the user leaves the error box with F10, which makes ShowError return 1.
int CheckViewerSize(void* value, int, const console::Field*) {
    const uint16_t v = *static_cast<uint16_t*>(value);
    if (v < 1) return ShowError("Register Viewer size must be >= 1"), 0;
    if (v > 20) return ShowError("Register Viewer size must be <= 20"), 0;
    return 1;
}

// Accepts 1 to 8192, with the same return convention as CheckViewerSize.
int CheckViewerStart(void* value, int, const console::Field*) {
    const uint16_t v = *static_cast<uint16_t*>(value);
    if (v < 1) return ShowError("Register Viewer start must be >= 1"), 0;
    if (v > 8192) return ShowError("Register Viewer start must be <= 8192"), 0;
    return 1;
}

}  // namespace

void ConfigureTerminal(int offerToSave) {
    SetupRecord& s = State().setup;
    EnsureComPorts();
    // Taken after EnsureComPorts, so that anything that call may change in the setup does not
    // count as an edit by the user.
    const SetupRecord copy = s;
    // The window grows to the right for long port names (device paths), and a name longer than
    // the screen allows is cut, so the Port field never covers the frame.
    int longest = 0;
    for (const char* const* name = ComPortChoices(); *name != nullptr; ++name)
        longest = std::max(longest, static_cast<int>(std::strlen(*name)));
    // The extra 1 leaves a column for the frame. A longest name of 4 gives 51, raised to 54; 12
    // gives 59; 40 gives 87, cut to 80.
    const int right = std::clamp(kTerminalFieldColumn + longest + 1, 54, 80);
    console::Window* w = console::OpenWindow(6, 28, 12, right, "CONFIGURE TERMINAL EMULATOR");
    const char* labels[] = {"Port", "Baud rate", "Data bits", "Stop bits", "Parity"};
    for (int i = 0; i < 5; ++i)
        console::PrintAt(labels[i], 7 + i, 30, 15, ' ', console::kPrintRight);
    console::Field fields[] = {
        At(7, 46, 5, console::kTypeChoice, &s.terminalPort, ComPortChoices()),
        At(8, 46, 5, console::kTypeChoice, &s.terminalBaud, kBaudTexts),
        At(9, 46, 1, console::kTypeChoice, &s.terminalDataBits, kDataBitsTexts),
        At(10, 46, 1, console::kTypeChoice, &s.terminalStopBits, kStopBitsTexts),
        At(11, 46, 4, console::kTypeChoice, &s.terminalParity, kParityTexts),
    };
    // The field may use column 46 up to the one before the frame: with the right edge at 59 that
    // is 13 columns, 46 to 58.
    fields[0].maxWidth = right - kTerminalFieldColumn;
    console::ShowFields(fields, 0, 4, kKeep);
    const char ends[] = {console::kKeyEnter, console::kKeyEscape,
                         static_cast<char>(console::KEY_F1), 0};
    int start = 0;
    int key;
    for (;;) {
        key = console::EditFields(fields, 0, 4, start, ends, kKeep);
        // Past the last field the form starts again at the first, past the first at the last.
        if (key == console::KEY_DOWN) {
            start = 0;
        } else if (key == console::KEY_UP) {
            start = 4;
        } else if (key == console::kKeyEnter || key == console::kKeyEscape) {
            break;
        }
    }
    if (key == console::kKeyEnter) {
        // The startup file is offered only when the stored bytes would differ. Without the offer,
        // or when the user declines it, the new settings still apply in memory.
        if (offerToSave && !(s == copy)) WriteStartupSetup();
    } else if (!(s == copy)) {
        ShowError("Edit aborted by ESC. Modifications lost.");
        s = copy;
    }
    console::CloseWindow(&w);
}

void ConfigureViewer(int offerToSave) {
    SetupRecord& s = State().setup;
    const SetupRecord copy = s;
    console::Window* w = console::OpenWindow(6, 28, 12, 61, "CONFIGURE REGISTER VIEWER");
    const char* labels[] = {"Priority", "Status Registers", "Screen Size", "Starting Register",
                            "Identify Module"};
    for (int i = 0; i < 5; ++i)
        console::PrintAt(labels[i], 7 + i, 30, 17, ' ', console::kPrintRight);
    console::Field fields[] = {
        At(7, 48, 12, console::kTypeChoice, &s.viewerPriority, kPriorityTexts),
        At(8, 48, 3, console::kTypeChoice, &s.viewerStatus, kYesNo),
        At(9, 48, 2, console::kTypeUnsigned16, &s.viewerSize, nullptr, CheckViewerSize),
        At(10, 48, 4, console::kTypeUnsigned16, &s.viewerStart, nullptr, CheckViewerStart),
        At(11, 48, 3, console::kTypeChoice, &s.identifyModule, kYesNo),
    };
    const uint32_t flags = kKeep | console::kEditReplaceFirst;
    console::ShowFields(fields, 0, 4, flags);
    const char ends[] = {console::kKeyEnter, console::kKeyEscape,
                         static_cast<char>(console::KEY_UP), static_cast<char>(console::KEY_DOWN),
                         0};
    int start = 0;
    int key;
    for (;;) {
        key = console::EditFields(fields, 0, 4, start, ends, flags);
        if (key == console::KEY_UP) {
            start = 4;  // Up past the first field goes to the last
            continue;
        }
        // Every other ending key, Down included, finishes the form; only Escape then discards the
        // edits.
        break;
    }
    // Status words are not read from a priority link.
    if (s.viewerPriority == 1) s.viewerStatus = kNo;
    if (key == console::kKeyEscape) {
        if (!(s == copy)) {
            ShowError("Edit aborted by ESC. Modifications lost.");
            s = copy;
        }
    } else if (offerToSave) {
        // Unlike the terminal form, this one asks even when nothing was changed.
        WriteStartupSetup();
    }
    console::CloseWindow(&w);
}

}  // namespace veltsw
