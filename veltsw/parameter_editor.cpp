/*
 * Edits the parameter block on screen as two columns of fields, one per port, either in the
 * offline memory or directly in the module. Keys go through EditorKey to ChangeParameter, which
 * alters the working copy with Store, and Store marks a changed word in changeMap. Offline, the
 * working copy is loaded from State() at the start and copied back at the end. Online, a loop
 * reads the registers, writes the marked words and refreshes the others, while OnlineIdle handles
 * keys during link transfers, so the working copy can change in the middle of a write.
 */
#include "veltsw/parameter_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "fieldbus/link.h"
#include "platform/tick.h"
#include "veltsw/module_identity.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"
#include "veltsw/viewer.h"

namespace veltsw {

namespace {

enum class Kind { kDrop, kBaud, kParity, kNumber, kNetworkId, kOption };

struct ParamField {
    int row;
    int word;
    Kind kind;
    uint16_t bit;  // option fields
};

// The order of entries is the order the Up and Down keys follow, and a field number is an index
// here. FieldCount returns the table lengths as constants, so adding or removing an entry needs
// the same change there.
const ParamField kPort1R[] = {{6, kWordDrop, Kind::kDrop, 0},
                              {8, kWordBaud1, Kind::kBaud, 0},
                              {9, kWordParity1, Kind::kParity, 0},
                              {10, kWordNetworkId, Kind::kNetworkId, 0},
                              {11, kWordCtsTimer, Kind::kNumber, 0}};
const ParamField kPort2R[] = {{8, kWordBaud2, Kind::kBaud, 0},
                              {9, kWordParity2, Kind::kParity, 0},
                              {11, kWordTimeout, Kind::kNumber, 0},
                              {12, kWordOptions, Kind::kOption, kBitRmwTrans},
                              {13, kWordOptions, Kind::kOption, kBitSpoofing},
                              {14, kWordOptions, Kind::kOption, kBitSpoof8188},
                              {15, kWordSpoofValue, Kind::kNumber, 0}};
const ParamField kPort1T[] = {{6, kWordDrop, Kind::kDrop, 0},
                              {8, kWordBaud1, Kind::kBaud, 0},
                              {9, kWordParity1, Kind::kParity, 0}};
const ParamField kPort2T[] = {{8, kWordBaud2, Kind::kBaud, 0}, {9, kWordParity2, Kind::kParity, 0}};

const ParamField* Fields(int type, int column) {
    if (type == kTypeT) return column == 0 ? kPort1T : kPort2T;
    return column == 0 ? kPort1R : kPort2R;
}

constexpr int kValueColumn[2] = {16, 30};
constexpr int kValueWidth = 12;
constexpr uint32_t kStyleExiting = 5;
const char* const kNoYes[] = {"No", "Yes", nullptr};

int Type() {
    return State().moduleType == kTypeT ? kTypeT : kTypeR;
}

// Word 59, for example, is bit 3 of byte 7. The 9 bytes give 72 bits, enough for the 66 words.
void MarkChanged(int word) {
    Editor().changeMap[word / 8] =
        static_cast<uint8_t>(Editor().changeMap[word / 8] | (1u << (word % 8)));
}

void ClearChanged(int word) {
    Editor().changeMap[word / 8] =
        static_cast<uint8_t>(Editor().changeMap[word / 8] & ~(1u << (word % 8)));
}

// Field edits reach the working copy through here. An unchanged value sets no mark, so retyping
// the same number causes no write to the module.
void Store(int word, uint16_t value) {
    uint16_t& w = Editor().work[word];
    if (w != value) {
        w = value;
        MarkChanged(word);
    }
}

// A code read from the module may lie outside the text tables, so the index is tested before it is
// used.
std::string ValueText(const ParamField& f) {
    const uint16_t v = Editor().work[f.word];
    char text[16];
    switch (f.kind) {
        case Kind::kBaud:
            return v < kBaudCount ? kBaudTexts[v] : "INVALID";
        case Kind::kParity:
            return v < 3 ? kModuleParityTexts[v] : "INVALID";
        case Kind::kOption:
            return kNoYes[(v & f.bit) ? 1 : 0];
        default:
            std::snprintf(text, sizeof text, "%u", v);
            return text;
    }
}

void ShowColumn(int column) {
    EditorState& e = Editor();
    const ParamField* fields = Fields(Type(), column);
    for (int i = 0; i < FieldCount(Type(), column); ++i) {
        const bool current = column == e.column && i == e.field;
        console::PrintAt(ValueText(fields[i]).c_str(), fields[i].row, kValueColumn[column],
                         kValueWidth, ' ',
                         current ? console::kStyleInverse : console::kStyleBright);
    }
}

// The labels belong to the port of the current column. Rows without a label there are printed with
// an empty text, so that a label from the other port does not stay on the screen.
void DrawLabels() {
    const bool r = Type() == kTypeR;
    const bool port1 = Editor().column == 0;
    auto label = [](int row, const char* text) {
        console::PrintAt(text, row, 1, 10, ' ', console::kPrintRight);
    };
    console::PrintAt("Port 1", 5, 16, 0, ' ', 0);
    console::PrintAt("Port 2", 5, 30, 0, ' ', 0);
    label(6, port1 ? "Drop" : "");
    label(7, "Protocol");
    label(8, "Baud rate");
    label(9, "Parity");
    label(10, r && port1 ? "Network Id" : "");
    label(11, r ? (port1 ? "CTS Timer" : "Timeout") : "");
    label(12, r && !port1 ? "RMW Trans" : "");
    label(13, r && !port1 ? "Spoofing" : "");
    label(14, r && !port1 ? "Spoof 8188" : "");
    label(15, r && !port1 ? "8188 = " : "");
    console::PrintAt(r ? "RNIM SLAVE" : "UNI-TELWAY", 7, 16, kValueWidth, ' ', 0);
    console::PrintAt(r ? "MODBUS MASTER" : "ASCII", 7, 30, 0, ' ', 0);
}

void Exiting() {
    Editor().exit = true;
    console::PrintAt("Exiting...", 13, 1, 80, ' ', kStyleExiting | console::kPrintCentre);
}

// Baud and parity: steps within the allowed values of the type.
void StepChoice(const ParamField& f, int key) {
    const std::vector<uint16_t>& allowed = AllowedValues(Type(), f.word);
    const uint16_t v = Editor().work[f.word];
    const int n = static_cast<int>(allowed.size());
    // lower_bound finds the value itself or, if it is not allowed, the next larger one. On port 1
    // of type R, value 8 gives the position of 9, and a + then stores 11. Past the end the
    // position becomes 0.
    int pos =
        static_cast<int>(std::lower_bound(allowed.begin(), allowed.end(), v) - allowed.begin());
    if (pos >= n) pos = 0;
    if (key == ' ') {
        // Only the space key wraps: from 15, the last baud index, it goes to the first entry,
        // while + stays on 15.
        pos = (pos + 1) % n;
    } else if (key == '+') {
        pos = std::min(pos + 1, n - 1);
    } else if (key == '-') {
        pos = std::max(pos - 1, 0);
    }
    Store(f.word, allowed[static_cast<size_t>(pos)]);
}

int CheckNetworkId(void* value, int, const console::Field*) {
    uint16_t& v = *static_cast<uint16_t*>(value);
    if (v > 255) v = 0;
    return 1;
}

void EditNumber(const ParamField& f, int key) {
    EditorState& e = Editor();
    uint16_t value = e.work[f.word];
    console::Field field;
    field.row = f.row;
    field.column = kValueColumn[e.column];
    field.width = kValueWidth;
    field.type = console::kTypeUnsigned16;
    field.value = &value;
    field.check = f.kind == Kind::kNetworkId ? CheckNetworkId : nullptr;
    // The key that began the edit is put back so that the field receives it as its first input.
    console::PushKey(key);
    const char ends[] = {console::kKeyEnter,
                         console::kKeyEscape,
                         static_cast<char>(console::KEY_LEFT),
                         static_cast<char>(console::KEY_RIGHT),
                         static_cast<char>(console::KEY_UP),
                         static_cast<char>(console::KEY_DOWN),
                         static_cast<char>(console::KEY_F1),
                         0};
    const int end = console::AcceptField(&field, ends, 0xA02);
    if (end != console::kKeyEscape) {
        // Only the edited word is brought into its allowed set: a register the user did not
        // touch is never rewritten.
        uint16_t copy[kParamWords];
        std::memcpy(copy, e.work, sizeof copy);
        copy[f.word] = value;
        NormaliseParameters(Type(), copy);
        Store(f.word, copy[f.word]);
    }
    // The ending key is put back for the editor: an arrow then moves to another field, Enter does
    // nothing more, and Escape, after dropping the typed value, leaves the editor.
    console::PushKey(end);
}

void EditDrop(const ParamField& f, int key) {
    EditorState& e = Editor();
    if (key == ' ') {
        const uint16_t v = e.work[kWordDrop];
        // Counts up and wraps to 1 after the highest drop: 31 goes to 1 for type T but to 32 for
        // type R. A value of 0 also becomes 1.
        Store(kWordDrop, static_cast<uint16_t>(v >= HighestDrop(Type()) || v < 1 ? 1 : v + 1));
        return;
    }
    if (key < '0' || key > '9') return;
    console::PushKey(key);
    char text[kValueWidth + 1] = {};
    std::snprintf(text, sizeof text, "%u", e.work[kWordDrop]);
    const char ends[] = {static_cast<char>(console::KEY_UP),
                         static_cast<char>(console::KEY_DOWN),
                         static_cast<char>(console::KEY_LEFT),
                         static_cast<char>(console::KEY_RIGHT),
                         console::kKeyEnter,
                         console::kKeyEscape,
                         0};
    const int end =
        console::EditLine(text, f.row, kValueColumn[0], kValueWidth, ' ', "0-9", ends, 0xA03);
    text[kValueWidth] = '\0';
    if (end != console::kKeyEscape) {
        // strtoul gives 0 for an emptied field, which the range test turns into 1. The test is
        // made on the unsigned long, before the cast to 16 bits could turn a large number into a
        // small valid one, such as 65538 into 2.
        const unsigned long typed = std::strtoul(text, nullptr, 10);
        // A drop outside the type's range is not sent to the module: it becomes 1 as a loaded
        // one would.
        Store(kWordDrop, typed >= 1 && typed <= static_cast<unsigned long>(HighestDrop(Type()))
                             ? static_cast<uint16_t>(typed)
                             : 1);
    }
    console::PushKey(end);
}

void ChangeParameter(int key) {
    EditorState& e = Editor();
    const ParamField& f = Fields(Type(), e.column)[e.field];
    switch (f.kind) {
        case Kind::kDrop:
            EditDrop(f, key);
            break;
        case Kind::kBaud:
        case Kind::kParity:
            StepChoice(f, key);
            break;
        case Kind::kOption: {
            const uint16_t v = e.work[f.word];
            if (key == ' ') {
                // Only the field's own bit changes, because the three option fields of port 2
                // share one word.
                Store(f.word, static_cast<uint16_t>(v ^ f.bit));
            } else if (key == '+') {
                Store(f.word, static_cast<uint16_t>(v | f.bit));
            } else if (key == '-') {
                Store(f.word, static_cast<uint16_t>(v & ~f.bit));
            }
            break;
        }
        default:
            EditNumber(f, key);
    }
}

void HelpWindow(int, int) {
    const bool online = Editor().online;
    console::Window* w = console::OpenWindow(6, 28, 25, 79, "PARAMETER EDITOR HELP");
    if (online) {
        console::PrintAt("Beware of changing the port you are connected", 7, 30, 0, ' ',
                         console::kStyleBright);
        console::PrintAt("to which is displayed at top center of screen.", 8, 30, 0, ' ',
                         console::kStyleBright);
    }
    const struct {
        int row;
        const char* text;
    } kLines[] = {{9, "Use Up and Down arrows, Page Up, and Page Down"},
                  {10, "to select a field."},
                  {11, "Use Left and Right arrows, Home, and End to"},
                  {12, "select a port."},
                  {14, "In multiple choice fields, + key increases, -"},
                  {15, "decreases, and spacebar increases to the last"},
                  {16, "choice and then wraps to the first choice."},
                  {17, "In numeric fields, type new value and ENTER."},
                  {20, "Type F10 to clear error window."},
                  {24, "Press any key to close help window."}};
    for (const auto& line : kLines)
        console::PrintAt(line.text, line.row, 30, 0, ' ', 0);
    console::PrintAt(online ? "Type ESC to exit online parameter editor."
                            : "Type ESC to exit offline parameter editor.",
                     19, 30, 0, ' ', 0);
    if (online) {
        console::PrintAt("Type F3 for real time statistics.", 21, 30, 0, ' ', 0);
        console::PrintAt("Type F9 to change Sy/Max communication setup.", 22, 30, 0, ' ', 0);
    }
    console::ReadKey(-1);
    console::CloseWindow(&w);
    // EditorKey does nothing on Enter, so this key only gives the editor loop another turn, with
    // its redraw, after the window is gone.
    console::PushKey(console::kKeyEnter);
}

void DrawEditorFrame() {
    console::PrintAt("Press F2 for help.", 3, 62, 0, ' ', 0);
    console::PrintAt("F2", 3, 68, 0, ' ', console::kStyleBright);
    DrawLabels();
    ShowColumn(0);
    ShowColumn(1);
}

int OnlineIdle(uintptr_t) {
    EditorState& e = Editor();
    if (!e.exit) {
        if (const int key = console::PollKey()) {
            EditorKey(key);
            if (e.exit) return 0;  // leaving: the transfer under way is not waited out
            if (e.haveRead) {
                DrawLabels();
                ShowColumn(0);
                ShowColumn(1);
            }
        }
    }
    static const char kSpinner[] = "\xC4\\\xB3/";
    e.spinner = (e.spinner + 1) % 4;
    const char c[2] = {kSpinner[e.spinner], '\0'};
    console::PrintAt(c, 1, 80, 1, ' ', 0);
    return 1;
}

bool Leaving() {
    return Editor().exit;
}

// A failed transfer: the link's text; F10 identifies the module again and goes on, any
// other answer leaves the editor.
void TransferFailed() {
    EditorState& e = Editor();
    if (e.exit || !ShowError(fieldbus::LinkErrorText(State().link))) {
        Exiting();
        return;
    }
    // Cleared before the identification, so that EditorKey refuses changes typed while it runs.
    // The marks in changeMap stay, so a word whose write failed is tried again on a later pass.
    e.haveRead = false;
    if (!IdentifyModule(Leaving)) Exiting();
}

// One pass over the change map for a column's sake; false when the editor is leaving.
bool TransferPass(const uint16_t* read) {
    EditorState& e = Editor();
    VeltswState& st = State();
    for (int word = 0; word < kParamWords; ++word) {
        if (ChangePending(word)) {
            // A copy is sent because OnlineIdle may alter the working word while the write is
            // under way; the comparison after the write needs the value that was sent.
            uint16_t value = e.work[word];
            if (!fieldbus::Write4X(st.link, kParamFirst + static_cast<unsigned>(word), 1, &value)) {
                TransferFailed();
                return !e.exit;
            }
            // A key handled during the write may have changed the word again: only the value
            // written clears the mark.
            if (e.work[word] == value) ClearChanged(word);
        } else if (word < kParamReadWords) {
            // A marked word does not get here, so the user's new value is not overwritten by an
            // older one from the module. Words 64 and 65 lie beyond the block that is read and are
            // not refreshed.
            e.work[word] = read[word];
        }
    }
    return true;
}

}  // namespace

EditorState& Editor() {
    static EditorState e;
    return e;
}

int FieldCount(int type, int column) {
    if (type == kTypeT) return column == 0 ? 3 : 2;
    return column == 0 ? 5 : 7;
}

bool ChangePending(int word) {
    return (Editor().changeMap[word / 8] >> (word % 8)) & 1;
}

void EditorKey(int key) {
    EditorState& e = Editor();
    const int type = Type();
    // The state outlives an editing session and the module type may have changed since, so the
    // position is first fitted to the current tables: field 6 of port 2 for type R becomes field 1
    // for type T.
    e.column = std::clamp(e.column, 0, 1);
    e.field = std::clamp(e.field, 0, FieldCount(type, e.column) - 1);
    const int last = FieldCount(type, e.column) - 1;
    switch (key) {
        case console::KEY_UP:
            e.field = std::max(e.field - 1, 0);
            break;
        case console::KEY_DOWN:
            e.field = std::min(e.field + 1, last);
            break;
        case console::KEY_PGDN:
            e.field = last;
            break;
        case console::KEY_PGUP:
            e.field = std::min(6, last);
            break;
        case console::KEY_RIGHT:
            if (e.column == 0) {
                // The two port tables skip different rows, so the index is shifted to stay on the
                // same row or a near one. For type R, field 2 on row 9 becomes field 1, also on
                // row 9; fields 3 and 4 both become field 2 on row 11.
                if (e.field > 0) --e.field;
                if (e.field >= 3) --e.field;
                e.column = 1;
            }
            break;
        case console::KEY_LEFT:
            if (e.column == 1) {
                // The reverse shift: field 2 on row 11 becomes 3 and then 4, again row 11,
                // stepping over the network id. Larger results are cut by the clamp at the end.
                ++e.field;
                if (e.field == 3) e.field = 4;
                e.column = 0;
            }
            break;
        case console::KEY_HOME:
            e.column = 0;
            break;
        case console::KEY_END:
            e.column = 1;
            e.field = FieldCount(type, 1) - 1;
            break;
        case console::KEY_F9:
            // This is only a request. OnlineEditor opens the port setup between passes, because
            // this method may be running inside the idle callback of a transfer.
            e.reconfigure = true;
            break;
        case console::kKeyEscape:
            Exiting();
            break;
        case console::kKeyEnter:
            break;
        default:
            if (key == ' ' || key == '+' || key == '-' || (key >= '0' && key <= '9')) {
                // Online, a change is computed from the module's values: none before they came.
                if (e.online && !e.haveRead) {
                    ShowNotice("Reading module...");
                } else {
                    ChangeParameter(key);
                }
            } else {
                console::Beep();
            }
    }
    // A change of column may leave an index from the longer table. Home from field 6, for example,
    // ends on field 4 for type R.
    e.field = std::clamp(e.field, 0, FieldCount(type, e.column) - 1);
}

void OfflineEditor() {
    VeltswState& st = State();
    EditorState& e = Editor();
    console::ClearFrom(5, 1);
    console::PrintAt("Press F2 for help.", 3, 62, 0, ' ', 0);
    console::PrintAt("F2", 3, 68, 0, ' ', console::kStyleBright);
    if (st.moduleType == kTypeUndeclared) {
        ShowError("Module type must be declared before online editing.");
        return;
    }
    // Edits are made in the working copy shared with the online editor. It is copied back whenever
    // the loop ends, so Escape keeps the changes.
    std::memcpy(e.work, st.offline, sizeof e.work);
    e.online = false;
    e.exit = false;
    console::SetHotKey(console::KEY_F2, HelpWindow);
    while (!e.exit) {
        DrawEditorFrame();
        EditorKey(console::GetKey());
    }
    std::memcpy(st.offline, e.work, sizeof e.work);
    console::ClearHotKey(console::KEY_F2);
}

void OnlineEditor() {
    VeltswState& st = State();
    EditorState& e = Editor();
    if (st.link == nullptr) return;
    // Offline edits also set marks through Store; without this they would be written to the module
    // as changes.
    std::memset(e.changeMap, 0, sizeof e.changeMap);
    fieldbus::SetIdleCallback(st.link, OnlineIdle, 0);
    console::ClearFrom(4, 1);
    console::SetHotKey(console::KEY_F2, HelpWindow);
    // These flags are set before IdentifyModule, because OnlineIdle may run during its reads and
    // goes by them.
    e.online = true;
    e.reconfigure = false;
    e.exit = false;
    e.haveRead = false;
    // A module that is not a VELT2 (or does not answer) is not edited.
    if (!IdentifyModule(Leaving) || !ConfirmWriteToDevice()) e.exit = true;
    uint16_t read[kParamReadWords] = {};
    bool shown = false;
    while (!e.exit) {
        if (st.moduleType == kTypeUndeclared) {
            if (console::GetKey() == console::kKeyEscape) break;
            console::ClearFrom(4, 1);
            if (!IdentifyModule(Leaving)) break;
            continue;
        }
        const uint32_t start = platform::TickMs();
        if (!fieldbus::Read4X(st.link, kParamFirst, kParamReadWords, read)) {
            TransferFailed();
            continue;
        }
        bool ok = true;
        for (int column = 0; column < 2 && ok; ++column) {
            ok = TransferPass(read);
            e.haveRead = true;
            if (!shown) DrawEditorFrame();
            shown = true;
            DrawLabels();
            ShowColumn(column);
        }
        if (!ok) continue;
        if (e.reconfigure) {
            // OnlineIdle would treat keys pressed during a transfer as edits, so ViewerIdle stands
            // in while the port is being set up.
            fieldbus::SetIdleCallback(st.link, ViewerIdle, 0);
            ConfigurePort();
            e.haveRead = false;
            // The setup may leave no link or reach another module, so the link is tested again and
            // the module is identified and confirmed anew.
            if (st.link == nullptr || !IdentifyModule(Leaving) || !ConfirmWriteToDevice())
                e.exit = true;
            e.reconfigure = false;
            if (st.link != nullptr) fieldbus::SetIdleCallback(st.link, OnlineIdle, 0);
            shown = false;
            continue;
        }
        // Keys are handled between passes too (a loopback link may never wait); the pause
        // keeps a fast link from being read flat out.
        const int left = 20 - static_cast<int>(platform::TickMs() - start);
        if (const int key = console::WaitKey(left > 0 ? left : 0)) {
            console::PushKey(key);
            if (const int k = console::PollKey()) EditorKey(k);
        }
    }
    // OnlineIdle feeds keys to the editor, so it must not stay on the link once the editor is
    // closed.
    if (st.link != nullptr) fieldbus::SetIdleCallback(st.link, ViewerIdle, 0);
    console::ClearHotKey(console::KEY_F2);
    e.online = false;
}

}  // namespace veltsw
