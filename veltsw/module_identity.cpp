/*
 * Reads the identification registers of the connected module to show its name and to decide
 * whether it is a VELT2. IdentifyModule makes the full check and records the result, on which
 * ConfirmWriteToDevice later relies. ShowModuleLine only refreshes the title line and leaves that
 * result alone.
 */
#include "veltsw/module_identity.h"

#include "console/console.h"
#include "fieldbus/link.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

std::string IdentificationText(const uint16_t* regs) {
    std::string text;
    // Registers 1 to 10 hold twenty characters, high byte first: 0x5645 gives "VE".
    for (int i = 1; i <= 10; ++i) {
        text.push_back(static_cast<char>(regs[i] >> 8));
        text.push_back(static_cast<char>(regs[i] & 0xFF));
    }
    // Trailing letters E and O go as well as spaces and zeros, so "VELT2-T OE" is shown as
    // "VELT2-T".
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == 'E' || text.back() == 'O' || text.back() == '\0'))
        text.pop_back();
    return text;
}

int IdentifyModule(bool (*leaving)()) {
    VeltswState& st = State();
    // Cleared first, so every early return leaves the module unidentified.
    st.identifiedVelt2 = false;
    uint16_t regs[14] = {};
    if (st.link == nullptr || !fieldbus::Read4X(st.link, kIdentFirst, 14, regs)) {
        // A wait the user cut short to leave is not a failure to report.
        if (leaving == nullptr || !leaving()) ShowError("Unable to communicate with module.");
        return 0;
    }
    // Another model is not an error: the result is 1, but the flag stays false and
    // ConfirmWriteToDevice will ask.
    if (regs[12] != kIdentModel) {
        console::PrintAt("", 2, 15, 50, ' ', console::kStyleBright);
        return 1;
    }
    // Kept untrimmed because the test for "VELT2 " below needs the trailing space.
    std::string raw;
    for (int i = 1; i <= 10; ++i) {
        raw.push_back(static_cast<char>(regs[i] >> 8));
        raw.push_back(static_cast<char>(regs[i] & 0xFF));
    }
    if (raw.compare(0, 5, "VELT2") != 0) {
        ShowError("Connected module is not a VELT2");
        return 0;
    }
    const std::string text = IdentificationText(regs);
    console::PrintAt(text.c_str(), 2, 15, 50, ' ', console::kStyleBright | console::kPrintCentre);
    if (raw.compare(0, 7, "VELT2-T") == 0) {
        st.moduleType = 2;
    } else if (raw.compare(0, 7, "VELT2-R") == 0 || raw.compare(0, 6, "VELT2 ") == 0) {
        st.moduleType = 1;
    } else {
        ShowError("Unrecognized VELT2. Update configuration software.");
        return 0;
    }
    st.identifiedVelt2 = true;
    return 1;
}

bool ConfirmWriteToDevice() {
    return State().identifiedVelt2 ||
           console::Confirm("Module not identified as VELT2. Write anyway?");
}

void ShowModuleLine() {
    VeltswState& st = State();
    uint16_t regs[13] = {};
    if (st.link == nullptr || !fieldbus::Read4X(st.link, kIdentFirst, 13, regs)) return;
    if (regs[12] != kIdentModel) {
        console::PrintAt("", 2, 15, 50, ' ', console::kStyleBright);
        return;
    }
    std::string text = IdentificationText(regs);
    // The top bit says that the low byte holds a port number, of which the last decimal digit is
    // shown: 0x8003 adds " Port 3".
    if (regs[0] & 0x8000) {
        text += " Port ";
        text.push_back(static_cast<char>('0' + (regs[0] & 0xFF) % 10));
    }
    console::PrintAt(text.c_str(), 2, 15, 50, ' ', console::kStyleBright | console::kPrintCentre);
}

}  // namespace veltsw
