/*
 * Moves the offline memory, a 66-word block with a module type in the shared State(), to and from
 * .VLT files and a connected module. Files go through DecodeVlt and EncodeVlt, the module through
 * one block transfer starting at register 8035. Incoming words reach the offline block only after
 * they have been accepted, so a failed load or fetch leaves it as it was.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "fieldbus/link.h"
#include "platform/directory.h"
#include "veltsw/module_identity.h"
#include "veltsw/parameter_editor.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

const char* const kModuleTypeTexts[] = {"VELT2-R: RNIM/Modbus", "VELT2-T: Uni-Telway/ASCII",
                                        nullptr};

// Reads at most limit bytes; false when the file does not open.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
    // The vector is sized to limit before the read and then cut to what fread returned. A read
    // that stops early still gives true with fewer bytes, so the caller has to judge the length.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes->assign(limit, 0);
    bytes->resize(std::fread(bytes->data(), 1, limit, f));
    std::fclose(f);
    return true;
}

}  // namespace

// The list positions stand for types 1 and 2, so position + 1 is stored: the second line gives
// choice 1 and moduleType 2. An undeclared type starts on the first line.
void ChooseModuleType() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(7, 40, 9, 77, "CHOOSE VELT2 TYPE");
    console::PrintAt("VELT2 Type", 8, 42, 0, ' ', 0);
    uint16_t choice = static_cast<uint16_t>(st.moduleType == kTypeT ? 1 : 0);
    console::Field field;
    field.row = 8;
    field.column = 52;
    field.width = 25;
    field.type = console::kTypeChoice;
    field.value = &choice;
    field.choices = kModuleTypeTexts;
    const char ends[] = {console::kKeyEnter, console::kKeyEscape,
                         static_cast<char>(console::KEY_F1), 0};
    int key;
    // F1 also ends the field, but the loop then enters it again. The edit works on the local
    // choice, so Escape leaves moduleType untouched.
    do {
        key = console::AcceptField(&field, ends, console::kEditKeepText);
    } while (key != console::kKeyEnter && key != console::kKeyEscape);
    if (key == console::kKeyEnter) {
        st.moduleType = choice + 1;
    } else {
        ShowError("Edit aborted by ESC. Modifications lost.");
    }
    console::CloseWindow(&w);
}

void LoadVltFile() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(10, 20, 13, 58, "LOAD OFFLINE FROM DISK");
    console::PrintAt("File to read:", 11, 22, 0, ' ', 0);
    std::string chosen;
    while (console::ChooseFile(12, 22, "*.VLT", &chosen, 1)) {
        const std::string name = platform::FindNameIgnoringCase(".", chosen + ".VLT");
        std::vector<uint8_t> bytes;
        // One byte more than a file holds shows a file that is too long.
        if (!ReadWholeFile(name, kVltBytes + 1, &bytes)) {
            ShowErrorFormat("Can't open file \"%s\" for read.", name.c_str());
            // A file that does not open brings the name prompt back, whereas one that opens but
            // cannot be decoded ends the function after its message.
            continue;
        }
        int type = 0;
        switch (DecodeVlt(bytes, st.offline, &type)) {
            case VltResult::kLoaded:
                st.moduleType = type;
                st.modified = false;
                break;
            case VltResult::kIncompatible:
                ShowError("Setup file not compatible. Obtain recent software.");
                break;
            default:
                ShowError("Can't read disk file.");
        }
        break;
    }
    console::CloseWindow(&w);
}

void SaveVltFile() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(10, 20, 13, 58, "SAVE OFFLINE TO DISK");
    console::PrintAt("File to write:", 11, 22, 0, ' ', 0);
    std::string chosen;
    while (console::ChooseFile(12, 22, "*.VLT", &chosen, 1)) {
        const std::string name = platform::FindNameIgnoringCase(".", chosen + ".VLT");
        // The question has to come before fopen, because mode "wb" empties an existing file at
        // once. A refusal goes back to choosing a name.
        if (platform::IsRegularFile(name) && !console::Confirm("File exists, overwrite it?"))
            continue;
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr) {
            ShowErrorFormat("Can't open file \"%s\" for write.", name.c_str());
            continue;
        }
        const std::vector<uint8_t> bytes = EncodeVlt(st.offline, st.moduleType);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Buffered bytes may fail only when fclose flushes them, so both results count. fclose
        // stands first in the condition so that the file is closed even after a short write.
        if (std::fclose(f) != 0 || !written) {
            ShowError("Can't write to disk file.");
        } else {
            st.modified = false;
        }
        break;
    }
    console::CloseWindow(&w);
}

int SendMemory() {
    VeltswState& st = State();
    if (!ConfirmWriteToDevice()) return 0;
    console::Window* w = console::OpenWindow(10, 20, 12, 58, "SEND OFFLINE TO MODULE");
    console::PrintAt("Sending...", 11, 22, 0, ' ', 0);
    uint16_t words[kParamWords];
    std::copy(st.offline, st.offline + kParamWords, words);
    const int ok =
        st.link != nullptr && fieldbus::Write4X(st.link, kParamFirst, kParamWords, words);
    console::CloseWindow(&w);
    if (ok) {
        ShowNotice("Memory sent to module.");
    } else {
        ShowError("Unable to write to module");
    }
    return ok;
}

int FetchMemory() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(10, 20, 12, 58, "FETCH OFFLINE FROM MODULE");
    console::PrintAt("Fetching...", 11, 22, 0, ' ', 0);
    uint16_t words[kParamWords];
    // The read is skipped when identification fails. The words land in a local array, since a read
    // that fails midway must not leave the offline memory half replaced.
    int ok = IdentifyModule() && fieldbus::Read4X(st.link, kParamFirst, kParamWords, words);
    console::CloseWindow(&w);
    if (ok) {
        std::copy(words, words + kParamWords, st.offline);
        ShowNotice("Memory fetched from module.");
    } else {
        ShowError("Unable to read from module");
    }
    return ok;
}

}  // namespace veltsw
