// The program's process-wide state: the setup, the startup file's path, the open link, the
// offline memory's modified flag and the module type. Reached without arguments because the
// hot-key handlers and idle callbacks get none.
#pragma once
#include <string>

#include "fieldbus/link_types.h"
#include "veltsw/parameters.h"
#include "veltsw/setup_record.h"

namespace veltsw {

// The message on row 25 that stays until the next key or message.
struct BottomMessage {
    std::string text;  // empty: none
    uint32_t style = 0;
};

struct VeltswState {
    SetupRecord setup;
    std::string startupPath = "VELTSW.STP";
    fieldbus::LinkHandle* link = nullptr;
    bool modified = false;         // offline memory edited or fetched and not written
    int moduleType = 0;            // 0 not declared, 1 or 2
    ParameterBlock offline = {};   // the offline memory
    ParameterBlock saved = {};     // its copy from start-up
    bool identifiedVelt2 = false;  // the last identification said VELT2
    BottomMessage bottom;
};

VeltswState& State();
// Fills the COM port list when it is empty.
void EnsureComPorts();
// The COM port list as choice texts (ending with null).
const char* const* ComPortChoices();
// The name of the port at index, or "" when the list has no such entry.
const char* ComPortName(uint16_t index);
// Closes the open link, if any.
void CloseOpenLink();

// Choice texts shared by the setup screens.
extern const char* const kYesNo[];
extern const char* const kParityTexts[];
extern const char* const kStopBitsTexts[];
extern const char* const kDataBitsTexts[];

}  // namespace veltsw
