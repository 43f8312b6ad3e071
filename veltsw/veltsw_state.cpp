/*
 * Holds the one state object, built at the first call of State(), and gives the screens bounded
 * access to the port list and a repeatable close of the link.
 */
#include "veltsw/veltsw_state.h"

#include "fieldbus/com_port_list.h"
#include "fieldbus/link.h"

namespace veltsw {

// A null entry marks the end of each choice list.
const char* const kYesNo[] = {"YES", "NO", nullptr};
const char* const kParityTexts[] = {"NONE", "EVEN", "ODD", nullptr};
const char* const kStopBitsTexts[] = {"1", "2", nullptr};
const char* const kDataBitsTexts[] = {"7", "8", nullptr};

VeltswState& State() {
    static VeltswState state;
    return state;
}

void EnsureComPorts() {
    if (fieldbus::ComPortCount() == 0) fieldbus::ListComPorts();
}

const char* const* ComPortChoices() {
    return fieldbus::comPortList;
}

const char* ComPortName(uint16_t index) {
    return index < fieldbus::ComPortCount() ? fieldbus::comPortList[index] : "";
}

void CloseOpenLink() {
    VeltswState& s = State();
    if (s.link != nullptr) {
        fieldbus::CloseLink(s.link);
        // With null here, a second call does nothing.
        s.link = nullptr;
    }
}

}  // namespace veltsw
