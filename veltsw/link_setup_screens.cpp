/*
 * Two screens that edit the shared setup record in place: ConfigurePort asks for the port alone,
 * EditLinkSetup for the connection type and the settings that go with it. EditLinkSetup switches
 * between choosing a type and filling in its form, which FormFor builds and DrawForm shows.
 * Because the edits go straight into the record, each screen keeps a copy from the start and puts
 * it back on Escape. After a connection attempt the startup setup is written only if a link is
 * open.
 */
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

constexpr uint32_t kKeep = console::kEditKeepText;
// F1 ends the port field with the same effect as Enter, since ConfigurePort tests for Escape
// alone.
const char kPortEnds[] = {console::kKeyEnter, console::kKeyEscape,
                          static_cast<char>(console::KEY_F1), 0};
// When Up or Down ends the form, EditLinkSetup goes back to the type line and keeps what was
// typed.
const char kFormEnds[] = {console::kKeyEnter, console::kKeyEscape,
                          static_cast<char>(console::KEY_UP), static_cast<char>(console::KEY_DOWN),
                          0};

// Indexed by connectionType, so the order must follow the connection constants.
const char* const kTypeNames[kConnectionTypes] = {"NONE",         "Sy/Max COM:", "Net-to-Net COM:",
                                                  "Gateway COM:", "Modbus RTU",  "Modbus ASCII",
                                                  "Modbus TCP"};
const char* const kCheckTexts[] = {"BCC", "CRC", nullptr};

constexpr int kLabelColumn = 30;
constexpr int kLabelWidth = 15;
constexpr int kFieldColumn = 46;

console::Field Choice(int row, int width, uint16_t* value, const char* const* choices) {
    console::Field f;
    f.row = row;
    f.column = kFieldColumn;
    f.width = width;
    f.type = console::kTypeChoice;
    f.value = value;
    f.choices = choices;
    return f;
}

// The value may be a number, a text buffer or a route, and the compiler cannot check it: type must
// match what the pointer refers to.
console::Field Typed(int row, int width, int type, void* value, uint32_t flags) {
    console::Field f;
    f.row = row;
    f.column = kFieldColumn;
    f.width = width;
    f.type = type;
    f.value = value;
    f.flags = flags;
    return f;
}

void Label(int row, const char* text) {
    console::PrintAt(text, row, kLabelColumn, kLabelWidth, ' ', console::kPrintRight);
}

// The form of one connection type: its labels and fields, over the record and the host
// buffer.
struct LinkForm {
    std::vector<console::Field> fields;
    std::vector<std::pair<int, const char*>> labels;
    // Set when the data bits row shows a plain 8 and has no field to edit.
    bool fixedEightBits = false;
};

// The fields point into the record and the host buffer, so both must outlive the form. They are
// added from the top row down, which makes index 0 the first field on the screen and the last
// index the lowest.
LinkForm FormFor(SetupRecord* s, char* host) {
    LinkForm f;
    const char* const* ports = ComPortChoices();
    auto serialHead = [&](bool eightOnly) {
        // This assigns the whole list, so serialHead must run before any other label is added.
        f.labels = {
            {9, "Port"}, {10, "Baud rate"}, {11, "Data bits"}, {12, "Stop bits"}, {13, "Parity"}};
        f.fields.push_back(Choice(9, 5, &s->linkPort, ports));
        f.fields.push_back(Choice(10, 5, &s->baud, kBaudTexts));
        if (!eightOnly) f.fields.push_back(Choice(11, 1, &s->dataBits, kDataBitsTexts));
        f.fields.push_back(Choice(12, 1, &s->stopBits, kStopBitsTexts));
        f.fields.push_back(Choice(13, 4, &s->parity, kParityTexts));
        f.fixedEightBits = eightOnly;
    };
    // Rows 15 and 16 are the same for every type that has them; Gateway has neither.
    auto timeoutTrap = [&]() {
        f.labels.push_back({15, "Timeout"});
        f.labels.push_back({16, "Trap Errors"});
        f.fields.push_back(
            Typed(15, 6, console::kTypeUnsigned16, &s->timeout, console::kEditReplaceFirst));
        f.fields.push_back(Choice(16, 3, &s->trapErrors, kYesNo));
    };
    switch (s->connectionType) {
        case kConnectSymax:
        case kConnectNetToNet:
            serialHead(true);
            f.labels.push_back({14, "Error Check"});
            f.fields.push_back(Choice(14, 3, &s->errorCheck, kCheckTexts));
            timeoutTrap();
            f.labels.push_back({17, "Route"});
            f.fields.push_back(Typed(17, 31, console::kTypeNumberList, &s->route, 0));
            break;
        case kConnectGateway:
            serialHead(false);
            f.labels.push_back({14, "Route"});
            f.fields.push_back(Typed(14, 31, console::kTypeNumberList, &s->route, 0));
            break;
        case kConnectModbusRtu:
        case kConnectModbusAscii:
            serialHead(false);
            timeoutTrap();
            // The route field serves here for a single number: OpenByType passes the first one as
            // the drop.
            f.labels.push_back({17, "Drop"});
            f.fields.push_back(Typed(17, 3, console::kTypeNumberList, &s->route, 0));
            break;
        case kConnectModbusTcp:
            // The host is typed into the separate buffer and reaches the record only through
            // SetHostText when the screen ends.
            f.labels = {{9, "Host"}, {10, "Port"}};
            f.fields.push_back(
                Typed(9, kHostTyped, console::kTypeText, host, console::kEditReplaceFirst));
            f.fields.push_back(Typed(10, 4, console::kTypeUnsigned16, &s->tcpPort, 0));
            timeoutTrap();
            f.labels.push_back({17, "Index"});
            f.fields.push_back(Typed(17, 3, console::kTypeNumberList, &s->route, 0));
            break;
        default:
            break;
    }
    return f;
}

void DrawForm(LinkForm* form, uint16_t type, int typeStyle) {
    console::DrawBox(8, 21, 17, 78, 0);
    console::PrintAt("Connection type", 8, kLabelColumn, kLabelWidth, ' ', console::kPrintRight);
    // A type out of range shows as NONE instead of reading past the end of kTypeNames.
    console::PrintAt(type < kConnectionTypes ? kTypeNames[type] : "NONE", 8, kFieldColumn, 21, ' ',
                     static_cast<uint32_t>(typeStyle));
    for (const auto& [row, text] : form->labels)
        Label(row, text);
    if (form->fixedEightBits) console::PrintAt("8", 11, kFieldColumn, 1, ' ', 0);
    // The flag is set in the caller's form, so it is still there when EditLinkSetup hands the same
    // fields to EditFields.
    for (console::Field& field : form->fields)
        field.flags |= kKeep;
    // The NONE form has no fields, so its last index would be -1.
    if (!form->fields.empty())
        console::ShowFields(form->fields.data(), 0, static_cast<int>(form->fields.size()) - 1, 0);
}

// Tells whether the open link must be closed before connecting again. Baud rate, parity, stop
// bits, data bits and timeout are left out because ConnectLink sends them to an open link anyway.
// The route is compared whole, including numbers beyond its count.
bool LinkPartChanged(const SetupRecord& a, const SetupRecord& b) {
    return a.connectionType != b.connectionType || a.linkPort != b.linkPort ||
           a.reserved04 != b.reserved04 || HostText(a) != HostText(b) || a.tcpPort != b.tcpPort ||
           std::memcmp(&a.route, &b.route, sizeof a.route) != 0;
}

}  // namespace

fieldbus::LinkHandle* ConfigurePort() {
    VeltswState& st = State();
    const uint16_t port = st.setup.linkPort;
    const SetupRecord before = st.setup;
    // The screen starts from a default record in which only the port is carried over.
    st.setup = SetupRecord();
    st.setup.linkPort = port;
    st.setup.trapErrors = kNo;
    st.setup.timeout = 100;
    EnsureComPorts();
    console::Window* w = console::OpenWindow(7, 40, 9, 66, "CONFIGURE THIS COMPUTER");
    console::PrintAt("Port", 8, 42, 0, ' ', 0);
    console::Field field = Choice(8, 5, &st.setup.linkPort, ComPortChoices());
    field.column = 47;
    const int key = console::AcceptField(&field, kPortEnds, kKeep);
    // With a link open and the port unchanged there is nothing to connect, and Escape then leaves
    // without a message.
    if (st.link == nullptr || st.setup.linkPort != port) {
        if (key == console::kKeyEscape) {
            ShowError("Edit aborted by ESC. Modifications lost.");
        } else {
            // ConnectLink would keep the old link, so it has to be closed first.
            CloseOpenLink();
            if (ConnectLink() != nullptr) WriteStartupSetup();
        }
    }
    // Escape loses the edit, not the setup the screen started from.
    if (key == console::kKeyEscape) st.setup = before;
    console::CloseWindow(&w);
    return st.link;
}

fieldbus::LinkHandle* EditLinkSetup() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(7, 20, 18, 79, "CONFIGURE THIS COMPUTER");
    EnsureComPorts();
    // Taken before the type is brought into range, so Escape gives back the record exactly as it
    // was.
    const SetupRecord copy = st.setup;
    SetupRecord& s = st.setup;
    if (s.connectionType >= kConnectionTypes) s.connectionType = kConnectNone;
    // One byte longer than strncpy may fill and zeroed beforehand, so the text is terminated even
    // at full length.
    char host[kHostTyped + 1] = {};
    std::strncpy(host, HostText(s).c_str(), kHostTyped);
    bool accepted = false;
    bool done = false;
    while (!done) {
        // Built again on every pass, since the last key may have changed the type and with it the
        // fields.
        LinkForm form = FormFor(&s, host);
        DrawForm(&form, s.connectionType, console::kStyleInverse);
        const int key = console::GetKey();
        const int last = static_cast<int>(form.fields.size()) - 1;
        switch (key) {
            case ' ':
            case '+':
            case console::KEY_RIGHT:
                // Stepping goes round without NONE: after Modbus TCP comes Sy/Max, and NONE itself
                // steps to Sy/Max.
                s.connectionType = static_cast<uint16_t>(
                    s.connectionType >= kConnectModbusTcp ? kConnectSymax : s.connectionType + 1);
                break;
            case '-':
            case console::KEY_LEFT:
                // Backwards, both NONE and Sy/Max lead to Modbus TCP.
                s.connectionType = static_cast<uint16_t>(
                    s.connectionType <= kConnectSymax ? kConnectModbusTcp : s.connectionType - 1);
                break;
            case console::kKeyEnter:
            case console::KEY_DOWN:
            case console::KEY_UP: {
                if (last < 0) {
                    console::Beep();
                    break;
                }
                // The type line changes from inverse to bright while the keys go to the fields.
                DrawForm(&form, s.connectionType, console::kStyleBright);
                // Up enters the form at its last field, Enter and Down at its first.
                const int end =
                    console::EditFields(form.fields.data(), 0, last,
                                        key == console::KEY_UP ? last : 0, kFormEnds, kKeep);
                if (end == console::kKeyEnter) {
                    accepted = true;
                    done = true;
                } else if (end == console::kKeyEscape) {
                    done = true;
                }
                break;
            }
            case console::kKeyEscape:
                done = true;
                break;
            default:
                console::Beep();
        }
    }
    if (accepted) {
        // The host must be in the record before LinkPartChanged compares it with the copy.
        SetHostText(&s, host);
        if (LinkPartChanged(s, copy)) CloseOpenLink();
        if (ConnectLink() != nullptr) WriteStartupSetup();
    } else {
        // Stored even though the edit is lost, so that a changed host alone also brings up the
        // message.
        SetHostText(&s, host);
        if (!(s == copy)) ShowError("Edit aborted by ESC. Modifications lost.");
        s = copy;
    }
    console::CloseWindow(&w);
    return st.link;
}

}  // namespace veltsw
