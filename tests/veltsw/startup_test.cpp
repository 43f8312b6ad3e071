// Start-up with a missing, short or good setup file, the command-line keys and Quit.
#include <filesystem>

#include "program_fixture.h"

using namespace veltswtest;

namespace {

using StartupTest = ProgramTest;

TEST_F(StartupTest, MissingSetupFileIsReportedAndThePortScreenShown) {
    Run({}, {
                {"", [&] { return RowHas(23, "Can't locate setup file VELTSW.STP."); },
                 "the missing file is reported in the error box"},
                {kF10, [&] { return RowHas(7, "CONFIGURE THIS COMPUTER") && RowHas(8, "Port"); },
                 "the Serial Port screen follows"},
                {"\x1b",
                 [&] {
                     return RowHas(25, "Edit aborted by ESC. Modifications lost.") &&
                            RowHas(4, "oNline") && RowHas(1, "Veltbridge") &&
                            RowHas(3, "Configuration and Utility Software") &&
                            RowHas(16, "Use arrows or initial capital letter");
                 },
                 "the title screen and the menu bar"},
                {"q", nullptr, "Quit"},
            });
    EXPECT_FALSE(std::filesystem::exists(dir_ / "VELTSW.STP"));
}

TEST_F(StartupTest, ShortSetupFileIsUnreadable) {
    WriteSetup(veltsw::SetupRecord(), 147);
    Run({},
        {
            {"",
             [&] { return RowHas(23, "Can't read setup file VELTSW.STP. Use SETUP to change it"); },
             "the short file is reported"},
            {kF10, [&] { return RowHas(7, "CONFIGURE THIS COMPUTER"); }, "the Serial Port screen"},
            {"\x1b", [&] { return RowHas(4, "oNline"); }, "the menu bar"},
            {"q", nullptr, "Quit"},
        });
}

TEST_F(StartupTest, ArgumentsAreTypedIntoTheMenus) {
    // A setup whose link cannot open: the message, then the menu driven by the arguments.
    veltsw::SetupRecord s;
    s.connectionType = veltsw::kConnectNone;
    s.trapErrors = veltsw::kNo;
    WriteSetup(s);
    // "S", "R" and Enter: Setup, Register viewer; Escape leaves its form; "q" quits.
    Run({"S", "R/R/E", "Q"}, {});
    EXPECT_TRUE(dev_->EverWritten("Unable to establish link."));
    EXPECT_TRUE(dev_->EverWritten("CONFIGURE REGISTER VIEWER"));
}

TEST_F(StartupTest, ArgumentKeys) {
    EXPECT_EQ(veltsw::ArgumentKeys("N/R"), "N\r");
    EXPECT_EQ(veltsw::ArgumentKeys("/d/e/r"), "\x7f\x1b\r");
    EXPECT_EQ(veltsw::ArgumentKeys("a/b/"), "a/b/");
}

}  // namespace
