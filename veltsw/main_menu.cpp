/*
 * Runs the program from the title screen to the exit status. RunVeltsw resets the shared state,
 * opens the screen, queues the command-line keys and loads the setup and default parameters before
 * it enters the menu loop. There MenuBar returns a code, Act carries it out and the saved screen
 * is put back. Actions that talk to the module first go through NeedLink, and the shared modified
 * flag decides whether quitting needs a confirmation.
 */
#include "veltsw/main_menu.h"

#include <algorithm>
#include <cstdio>

#include "console/console.h"
#include "veltsw/module_identity.h"
#include "veltsw/parameter_editor.h"
#include "veltsw/print_screen.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/terminal.h"
#include "veltsw/veltsw_state.h"
#include "veltsw/viewer.h"
#include "version/program_version.h"

namespace veltsw {

// Each heading is followed by its items and a null, and a second null ends the tree. A heading
// without items is a choice in itself. The codes in MenuCode follow the positions: "Write from
// memory to disk" is the second item under the second heading, hence 202. Adding, removing or
// moving an entry therefore means renumbering MenuCode.
const char* const kMenuTree[] = {"oNline",
                                 nullptr,
                                 "oFfline",
                                 "Read from disk to memory",
                                 "Write from memory to disk",
                                 "Choose module type",
                                 "Edit configuration in memory",
                                 "Send memory to module",
                                 "Fetch memory from module",
                                 "Print configuration in memory",
                                 "Delete configuration file",
                                 "Quit offline functions",
                                 nullptr,
                                 "Utility",
                                 "View registers",
                                 "Terminal emulator",
                                 nullptr,
                                 "Setup",
                                 "Serial Port",
                                 "Terminal emulator",
                                 "Register viewer",
                                 "Load from file",
                                 nullptr,
                                 "Quit",
                                 nullptr,
                                 nullptr};

namespace {

constexpr int kMenuRow = 4;
// Passed to the first MenuBar call only; later calls get the code chosen last.
constexpr int kFirstChoice = 102;
constexpr int kCtrlC = 3;

// The hundreds give the heading and the rest the item, both counted from 1; a heading without
// items ends in 00.
enum MenuCode {
    kOnline = 100,
    kReadVlt = 201,
    kWriteVlt = 202,
    kChooseType = 203,
    kEditOffline = 204,
    kSendMemory = 205,
    kFetchMemory = 206,
    kPrintConfig = 207,
    kDeleteConfig = 208,
    kQuitOffline = 209,
    kViewRegisters = 301,
    kTerminal = 302,
    kSetupPort = 401,
    kSetupTerminal = 402,
    kSetupViewer = 403,
    kSetupLoad = 404,
    kQuit = 500,
};

// True when a link is open, after the Serial Port screen when none was.
bool NeedLink() {
    // The port screen can be left with Escape or fail to connect, so the link is tested again
    // afterwards.
    if (State().link == nullptr) ConfigurePort();
    return State().link != nullptr;
}

// Acts on one menu result; false when the program ends.
bool Act(int code) {
    VeltswState& st = State();
    switch (code) {
        case kOnline:
            if (NeedLink()) OnlineEditor();
            break;
        case kReadVlt:
            LoadVltFile();
            break;
        case kWriteVlt:
            SaveVltFile();
            break;
        case kChooseType:
            ChooseModuleType();
            break;
        case kEditOffline:
            OfflineEditor();
            // Set on every return from the editor, whether or not a value was changed.
            st.modified = true;
            break;
        case kSendMemory:
            // The order matters: IdentifyModule reads over the link, so it runs only once NeedLink
            // has found or opened one.
            if (NeedLink() && IdentifyModule()) SendMemory();
            break;
        case kFetchMemory:
            if (NeedLink() && IdentifyModule()) {
                FetchMemory();
                st.modified = true;
            }
            break;
        case kDeleteConfig:
            DeleteConfigFile(".VLT", "DELETE CONFIGURATION FILE");
            break;
        case kViewRegisters:
            if (NeedLink()) RegisterViewer();
            break;
        case kTerminal:
            RunTerminal(0);
            break;
        case kSetupPort:
            ConfigurePort();
            break;
        case kSetupTerminal:
            ConfigureTerminal(1);
            break;
        case kSetupViewer:
            ConfigureViewer(1);
            break;
        case kSetupLoad:
            LoadSetupFile();
            break;
        case kQuit:
            // With nothing modified this is false at once and no question is asked. With unsaved
            // work, yes gives false and ends the program, while no gives true and returns to the
            // menu.
            return !(!st.modified ||
                     console::Confirm("Edited or Fetched but not Written. Quit anyway?"));
        default:
            break;
    }
    return true;
}

}  // namespace

// Works from left to right, so "2/e/r" gives the digit 2, Escape and Enter. In "//D" the first
// slash matches nothing and is kept, and the second then forms 127 with the D.
std::string ArgumentKeys(const char* argument) {
    std::string keys;
    for (const char* p = argument; *p != '\0'; ++p) {
        if (*p == '/' && p[1] != '\0') {
            // Clearing bit 0x20 turns a lower-case letter into its capital: 'd' is 0x64 and
            // becomes 0x44, 'D'.
            const char c = static_cast<char>(p[1] & ~0x20);
            const char key = c == 'D' ? '\x7f' : c == 'E' ? '\x1b' : c == 'R' ? '\r' : 0;
            if (key != 0) {
                keys.push_back(key);
                // Steps over the letter as well, since the loop itself moves on by only one
                // character.
                ++p;
                continue;
            }
        }
        keys.push_back(*p);
    }
    return keys;
}

void DrawTitleScreen() {
    console::PrintAt(" Veltbridge ", 1, 1, 79, ' ', console::kPrintCentre | console::kStyleBright);
    console::PrintAt("Tessaly R&D", 2, 1, 0, ' ', 0);
    console::PrintAt("19Feb03", 2, 70, 9, ' ', console::kPrintRight);
    console::PrintAt("Configuration and Utility Software", 3, 1, 79, ' ', console::kPrintCentre);
    console::PrintAt("Use arrows or initial capital letter to make menu selections", 16, 1, 0, ' ',
                     0);
    console::PrintAt("Use Esc to abort functions", 17, 1, 0, ' ', 0);
    console::PrintAt("Use F1 at any time to print the screen", 18, 1, 0, ' ', 0);
    console::PrintAt("Use F10 to clear error window (lower right screen corner)", 19, 1, 0, ' ', 0);
    console::PrintAt("Support: see the README that came with this program", 20, 1, 0, ' ', 0);
    console::PrintAt("Veltbridge configuration for VELT2 modules over Sy/Max, Gateway and Modbus",
                     24, 1, 79, ' ', console::kPrintCentre);
}

int RunVeltsw(platform::ConsoleDevice* device, int argc, const char* const* argv) {
    // The state outlives a call, so a second run in the same process would otherwise begin with
    // what the first one left.
    State() = VeltswState();
    Editor() = EditorState();
    // Asked before the screen opens, so that it works without a terminal.
    if (argc == 2 && version::IsVersionOption(argv[1])) {
        std::fputs(version::VersionLine("veltsw").c_str(), stdout);
        return 0;
    }
    if (!console::ScreenOpen(device)) {
        std::printf("VELTSW needs a terminal.\n");
        return 1;
    }
    // Here the error box ends only on F10 or Ctrl-Enter.
    console::SetErrorBoxEscape(false);
    // Ctrl-C is a key: the terminal emulator sends it, everywhere else it does nothing (it must
    // not end the program with unsaved work or an unflushed capture file).
    console::SetCtrlCAsKey(true);
    console::SetHotKey(kCtrlC, [](int, int) {});
    DrawTitleScreen();
    // The arguments are queued in order with nothing between them, so an Enter between two has to
    // be written as "/R".
    for (int i = 1; i < argc; ++i)
        console::PushKeys(ArgumentKeys(argv[i]).c_str());
    LoadStartupSetup("VELTSW.STP");
    DefaultParameters(State().offline);
    // Both copies of the parameters start out equal.
    std::copy(State().offline, State().offline + kParamWords, State().saved);
    // The menu screen's snapshot holds no row-25 message, so an old one is not put back for
    // the rest of the session; a message stays until the next key or message.
    HideBottomMessage();
    console::SaveScreen();
    RedrawBottomMessage();
    // Cleared after the defaults are in place, so they do not count as unsaved work.
    State().modified = false;
    int code = kFirstChoice;
    for (;;) {
        code = console::MenuBar(kMenuTree, kMenuRow, code);
        const bool goOn = Act(code);
        // Wipes what the action drew; the bottom message is not in the snapshot and is drawn again
        // after it.
        console::RestoreScreen();
        RedrawBottomMessage();
        if (!goOn) break;
    }
    console::ScreenClose();
    // A link stays open from one menu action to the next, so it is closed here at the end.
    CloseOpenLink();
    return 0;
}

}  // namespace veltsw
