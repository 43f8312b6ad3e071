// VELTSW run in this process on a scripted in-memory console, in a directory of its own.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "scripted_console.h"
#include "veltsw/main_menu.h"
#include "veltsw/setup_record.h"

namespace veltswtest {

using kestrltest::ScriptedConsole;
using kestrltest::Step;

// Special keys are two-byte sequences, 0xE0 followed by a key code, so a script can join them with
// ordinary characters in one string.
inline const std::string kF9 = "\xE0\x43";
inline const std::string kF10 = "\xE0\x44";
inline const std::string kF2 = "\xE0\x3C";

// Each test works in a fresh current directory, because the program looks for VELTSW.STP by its
// bare name. Tests that need a setup call WriteSetup before Run.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = platform::CurrentDirectory();
        // The random number and the test name keep tests that run at the same time out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("veltsw_" + std::to_string(std::random_device{}()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(platform::ChangeDirectory(dir_.string()));
    }
    void TearDown() override {
        // Leave the directory before deleting it, since it is still the current directory of this
        // process.
        platform::ChangeDirectory(home_);
        std::filesystem::remove_all(dir_);
    }
    // A smaller byte count writes a truncated file, as the short-file test does with 147. It must
    // not exceed kSetupBytes, the size of the buffer.
    void WriteSetup(const veltsw::SetupRecord& s, size_t bytes = veltsw::kSetupBytes) {
        uint8_t b[veltsw::kSetupBytes];
        veltsw::EncodeSetup(s, b);
        std::ofstream(dir_ / "VELTSW.STP", std::ios::binary)
            .write(reinterpret_cast<const char*>(b), static_cast<std::streamsize>(bytes));
    }
    // Runs the program with the arguments and the script; checks that the script ran out.
    void Run(std::vector<std::string> args, std::vector<Step> steps) {
        args.insert(args.begin(), "veltsw");
        std::vector<const char*> argv;
        // The pointers refer to the strings inside args, so args must not change from here until
        // RunVeltsw returns.
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        // Held in a member so that tests can still query the console after the program has ended.
        dev_ = std::make_unique<ScriptedConsole>(std::move(steps));
        EXPECT_EQ(veltsw::RunVeltsw(dev_.get(), static_cast<int>(argv.size()), argv.data()), 0);
        EXPECT_EQ(dev_->failure(), "");
        EXPECT_TRUE(dev_->finished()) << "the program ended before the script";
        EXPECT_FALSE(dev_->isOpen());
    }
    // Rows and columns count from 1 here and from 0 in ScriptedConsole.
    std::string Text(int row, int column, int length) const {
        return dev_->Text(row - 1, column - 1, length);
    }
    std::string Row(int row) const { return Text(row, 1, 80); }
    bool RowHas(int row, const std::string& text) const {
        return Row(row).find(text) != std::string::npos;
    }

    std::string home_;
    std::filesystem::path dir_;
    std::unique_ptr<ScriptedConsole> dev_;
};

}  // namespace veltswtest
