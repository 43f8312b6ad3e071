/*
 * Moves the setup record between the shared state and files, and opens the link that a loaded
 * record describes. Both load paths read the file and connect on success; on failure they fall
 * back to a default record, report the error and let the user edit the link. Each then registers
 * the print-screen key and returns the link held in the state at that moment.
 */
#include <cstdio>

#include "console/console.h"
#include "platform/directory.h"
#include "veltsw/print_screen.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

void RegisterPrintScreen() {
    console::ClearHotKey(console::KEY_F1);
    console::SetHotKey(console::KEY_F1, PrintScreenKey);
}

}  // namespace

int ReadSetupFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    uint8_t bytes[kSetupBytes];
    const size_t got = std::fread(bytes, 1, kSetupBytes, f);
    std::fclose(f);
    // A read error ends here as well as a short file. A longer file is accepted and the bytes
    // after the first 148 are ignored.
    if (got != kSetupBytes) return 0;
    State().setup = DecodeSetup(bytes);
    return 1;
}

bool WriteSetupFile(const std::string& path, bool* opened) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    *opened = f != nullptr;
    if (f == nullptr) return false;
    uint8_t bytes[kSetupBytes];
    EncodeSetup(State().setup, bytes);
    const bool written = std::fwrite(bytes, 1, kSetupBytes, f) == kSetupBytes;
    // fclose is called first so that the file is closed whatever fwrite gave, and so that a
    // failure to flush buffered bytes makes the result false.
    return (std::fclose(f) == 0) && written;
}

fieldbus::LinkHandle* LoadStartupSetup(const char* name) {
    VeltswState& s = State();
    // The path is made absolute so that the file chooser's changes of directory never move
    // where a later save writes.
    s.startupPath = platform::AbsolutePath(name);
    const int read = ReadSetupFile(s.startupPath);
    if (read == 1) {
        ConnectLink();
    } else {
        s.setup = SetupRecord();
        if (read == 0)
            ShowErrorFormat("Can't read setup file %s. Use SETUP to change it", name);
        else
            ShowErrorFormat("Can't locate setup file %s.", name);
        ConfigurePort();
    }
    RegisterPrintScreen();
    return s.link;
}

void WriteStartupSetup() {
    if (!console::Confirm("Write setup to startup file?")) return;
    bool opened = false;
    // The opened flag only selects the message: it separates a file that could not be opened from
    // one that failed while being written.
    if (!WriteSetupFile(State().startupPath, &opened))
        ShowError(opened ? "Can't save setup file" : "Can't open setup file");
}

fieldbus::LinkHandle* LoadSetupFile() {
    VeltswState& s = State();
    console::Window* w = console::OpenWindow(6, 38, 9, 63, "LOAD SETUP FROM FILE");
    console::PrintAt("New setup file to load", 7, 40, 0, ' ', 0);
    std::string chosen;
    const int got = console::ChooseFile(8, 40, "*.STP", &chosen, 1);
    console::CloseWindow(&w);
    if (got) {
        // Names here keep their case: the extension is matched to the file that exists.
        const std::string path = platform::FindNameIgnoringCase(".", chosen + ".STP");
        // ConnectLink keeps a link that is already open, so the old one must go first or the new
        // setup would not take effect. A cancelled chooser never gets here and leaves link and
        // setup alone.
        CloseOpenLink();
        const int read = ReadSetupFile(path);
        if (read != 1) {
            s.setup = SetupRecord();
            ShowError(read == 0 ? "Can't read setup file. Use SETUP to change it"
                                : "Can't locate setup file.");
        } else {
            ConnectLink();
        }
        // The startup path is not changed by this load, so a later save still goes to the startup
        // file.
        if (read != 1) EditLinkSetup();
    }
    RegisterPrintScreen();
    return s.link;
}

}  // namespace veltsw
