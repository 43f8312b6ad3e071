// KESTRL's port settings refused on a pseudo-terminal, reached by its path and as COMn:.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fieldbus/link.h"
#include "kestrl/command_line.h"
#include "kestrl/connect.h"
#include "platform/serial_port.h"

using namespace kestrl;

namespace {

struct Parsed {
    int rc;
    ViewerOptions o;
};

Parsed Parse(std::vector<std::string> args) {
    Parsed p;
    std::vector<char*> argv{const_cast<char*>("kestrl")};
    for (auto& a : args)
        argv.push_back(a.data());
    char buf[4096] = {};
    FILE* out = fmemopen(buf, sizeof buf - 1, "w");
    p.rc = ParseArguments(static_cast<int>(argv.size()), argv.data(), &p.o, out);
    if (p.rc == kContinue) {
        LimitCount(&p.o);
        p.rc = ParseRoute(&p.o, out);
    }
    std::fclose(out);
    return p;
}

// Port settings the port cannot take are refused with a message, the same for a device path
// and for a COMn: name.
TEST(KestrlCommandLine, RefusedPortSettingsSaySo) {
    platform::Pty pty;
    int err = 0;
    ASSERT_TRUE(platform::PtyOpen(&pty, &err)) << err;
    setenv("COM9", pty.slavePath.c_str(), 1);
    struct Case {
        std::string settings;
        const char* message;
    } cases[] = {
        {"19200,O,9,1", "Invalid data bits"},
        {"19200,O,7,3", "Invalid stop bits"},
    };
    for (const Case& c : cases) {
        for (const std::string& port : {pty.slavePath + ":", std::string("COM9:")}) {
            Parsed p = Parse({port + c.settings, "-B", "1"});
            ASSERT_EQ(p.rc, kContinue);
            char buf[512] = {};
            FILE* out = fmemopen(buf, sizeof buf - 1, "w");
            EXPECT_EQ(OpenConnection(&p.o, out), 1);
            std::fclose(out);
            EXPECT_EQ(std::string(buf),
                      "Bad port settings: \"" + c.settings + "\" " + c.message + "\n");
            if (p.o.handle) fieldbus::CloseLink(p.o.handle);
        }
    }
    unsetenv("COM9");
    platform::PtyClose(&pty);
}

}  // namespace
