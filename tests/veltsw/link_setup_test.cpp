// The link setup form on the in-memory console: type cycling, fields per type, cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <iterator>

#include "console/console.h"
#include "fieldbus/com_port_list.h"
#include "platform/memory_console.h"
#include "veltsw/setup_screens.h"
#include "veltsw/veltsw_state.h"

using namespace veltsw;

namespace {

std::vector<std::string> seen;
void CaptureForm(int, int) {
    std::string rows;
    for (int r = 8; r <= 17; ++r) {
        for (int c = 30; c <= 66; ++c)
            rows.push_back(static_cast<char>(console::ShadowChar(r, c)));
        rows.push_back('\n');
    }
    seen.push_back(rows);
}

// The in-memory console that notes row 25 each time a key is read: a message there lasts
// until the next key.
class NotingConsole : public platform::MemoryConsole {
  public:
    int ReadByte(int timeoutMs) override {
        row25AtKeys.push_back(Text(24, 0, 80));
        return MemoryConsole::ReadByte(timeoutMs);
    }
    bool Row25Showed(const std::string& text) const {
        for (const std::string& row : row25AtKeys)
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> row25AtKeys;
};

class LinkSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(console::ScreenOpen(&dev), 1);
        State() = VeltswState();
        State().setup.trapErrors = kNo;  // messages go to row 25 without waiting for a key
        console::SetHotKey('~', CaptureForm);
        seen.clear();
    }
    void TearDown() override {
        console::ScreenClose();
        State() = VeltswState();
    }
    NotingConsole dev;
};

std::string TypeShown(const std::string& form) {
    std::string t = form.substr(16, 21);  // row 8, column 46
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

TEST_F(LinkSetupTest, PlusAndMinusCycleTheConnectionTypes) {
    State().setup.connectionType = kConnectModbusAscii;
    dev.Type("~+~+~+~-~-~ ~");
    dev.TypeExtended(0x4B);  // Left
    dev.Type("~\x1b");
    EditLinkSetup();
    const std::vector<std::string> expected = {"Modbus ASCII",    "Modbus TCP",  "Sy/Max COM:",
                                               "Net-to-Net COM:", "Sy/Max COM:", "Modbus TCP",
                                               "Sy/Max COM:",     "Modbus TCP"};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(TypeShown(seen[i]), expected[i]) << "step " << i;
    // Cancelled: the record is as it was and no link was opened.
    EXPECT_EQ(State().setup.connectionType, kConnectModbusAscii);
    EXPECT_EQ(State().link, nullptr);
}

TEST_F(LinkSetupTest, EachTypeShowsItsLabels) {
    State().setup.connectionType = kConnectSymax;
    dev.Type("~+~+~+~+~+~\x1b");
    EditLinkSetup();
    ASSERT_EQ(seen.size(), 6u);
    auto has = [](const std::string& form, const char* text) {
        return form.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(seen[0], "Error Check") && has(seen[0], "Route") &&
                has(seen[0], "Trap Errors"));
    EXPECT_TRUE(has(seen[2], "Route") && !has(seen[2], "Error Check") && !has(seen[2], "Timeout"));
    EXPECT_TRUE(has(seen[3], "Drop") && has(seen[3], "Timeout") && !has(seen[3], "Route"));
    EXPECT_TRUE(has(seen[5], "Host") && has(seen[5], "Index") && !has(seen[5], "Baud rate"));
    // Sy/Max shows the fixed "8" data bits.
    EXPECT_EQ(seen[0].substr(3 * 38 + 16, 1), "8");
}

TEST_F(LinkSetupTest, EditedFieldsAreLostOnEscapeWithTheMessage) {
    State().setup.connectionType = kConnectModbusTcp;
    State().setup.trapErrors = kNo;  // the message goes to row 25
    dev.Type("\r10.1.2.3\r");        // type the host, go to the TCP port
    dev.Type("\x1b");                // Escape in the port field cancels the form
    EditLinkSetup();
    EXPECT_EQ(HostText(State().setup), "");
    EXPECT_EQ(dev.Text(24, 39, 40), "Edit aborted by ESC. Modifications lost.");
}

}  // namespace

namespace {

TEST_F(LinkSetupTest, ViewerSettingsAreChecked) {
    // Priority and status unchanged, a size of 25 refused, then 5; start and identify kept.
    dev.Type("\r\r25\r5\r\r\r");
    ConfigureViewer(0);
    EXPECT_EQ(State().setup.viewerSize, 5);
    EXPECT_TRUE(dev.Row25Showed("Register Viewer size must be <= 20"));
    EXPECT_EQ(dev.Text(24, 39, 34), std::string(34, ' '));  // gone at the next key
    EXPECT_EQ(dev.PendingKeys(), 0u);
}

TEST_F(LinkSetupTest, TerminalSettingsEscapeRestores) {
    State().setup.terminalParity = 0;
    dev.Type("\r\r\r\r");
    dev.Type(" ");  // parity NONE -> EVEN
    dev.Type("\x1b");
    ConfigureTerminal(0);
    EXPECT_EQ(State().setup.terminalParity, 0);
    EXPECT_EQ(dev.Text(24, 39, 40), "Edit aborted by ESC. Modifications lost.");
}

// A port name longer than the field (a device path) widens the window: the frame stays whole
// and the name shows in full.
TEST_F(LinkSetupTest, TerminalPortFieldStaysInsideItsWindow) {
    const std::string longName = "/dev/serial/by-id/usb-adapter-0";
    char* saved[fieldbus::kMaxComPorts + 1];
    std::copy(std::begin(fieldbus::comPortList), std::end(fieldbus::comPortList), saved);
    std::vector<char> name(longName.begin(), longName.end());
    name.push_back('\0');
    char com1[] = "COM1";
    std::fill(std::begin(fieldbus::comPortList), std::end(fieldbus::comPortList), nullptr);
    fieldbus::comPortList[0] = com1;
    fieldbus::comPortList[1] = name.data();
    State().setup.terminalPort = 1;
    dev.Type("~\x1b");  // the hot key notes the form while the port is edited
    console::ClearHotKey('~');
    console::SetHotKey('~', [](int, int) {
        seen.clear();
        for (int r = 6; r <= 12; ++r) {
            std::string row;
            for (int c = 1; c <= 80; ++c)
                row.push_back(static_cast<char>(console::ShadowChar(r, c)));
            seen.push_back(row);
        }
    });
    ConfigureTerminal(0);
    std::copy(std::begin(saved), std::end(saved), std::begin(fieldbus::comPortList));
    ASSERT_EQ(seen.size(), 7u);
    const size_t right = seen[0].find('\xBB');  // the top right corner
    ASSERT_NE(right, std::string::npos);
    EXPECT_GT(right, 46u + longName.size() - 1);
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(seen[static_cast<size_t>(r)][right], '\xBA') << "row " << r + 6;
    EXPECT_EQ(seen[1].substr(45, longName.size()), longName);
}

}  // namespace
