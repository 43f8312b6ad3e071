/*
 * Checks MatchPattern against a table of patterns and names, then against unclosed brackets and a
 * null pattern. The whole name has to match, so "*.STP" refuses "VELTSW.STPX".
 */
#include <gtest/gtest.h>

#include "console/file_chooser.h"

using console::MatchPattern;

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

// The 24-digit name does not fit a 64-bit integer, yet it must still fall into the open range
// "9-". In "(1-5)3" the range has to settle for the first 3 of "33" and leave the second to the
// literal.
const PatternCase kCases[] = {
    {"*.STP", "VELTSW.STP", true},
    {"*.STP", "veltsw.stp", true},  // names keep their case; patterns ignore it
    {"*.STP", "VELTSW.VLT", false},
    {"*.STP", "VELTSW.STPX", false},
    {"*.STP", ".STP", true},
    {"(1-5)", "3", true},
    {"(1-5)", "7", false},
    {"(1-5)", "", false},
    {"(1,4,9-)", "4", true},
    {"(1,4,9-)", "5", false},
    {"(1,4,9-)", "123456789012345678901234", true},
    {"A(10-20).VLT", "A15.VLT", true},
    {"A(10-20).VLT", "A21.VLT", false},
    {"(1-5)3", "33", true},  // a shorter number lets the rest match
    {"#=", "7x", true},
    {"#=", "x7", false},
    {"#=", "7", false},
    {"?#", "a1", true},
    {"?#", "11", false},
    {"[A-C]X", "bx", true},
    {"[A-C]X", "DX", false},
    {"[AX-Z_]", "_", true},
    {"[AX-Z_]", "y", true},
    {"[AX-Z_]", "M", false},
    {"*", "", true},
    {"**A*", "BAB", true},
    {"*A*B", "XAYB", true},
    {"*A*B", "XAYBC", false},
    {"", "", true},
    {"", "A", false},
};

TEST(MatchPatternTest, LanguageTable) {
    for (const PatternCase& c : kCases) {
        EXPECT_EQ(MatchPattern(c.pattern, c.name) != 0, c.matches)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

// The end of the pattern also ends an open bracket: "[AB" still works as a set and "(1-3" as a
// range. A null pattern matches nothing.
TEST(MatchPatternTest, UnclosedBracketsDoNotOverrun) {
    EXPECT_FALSE(MatchPattern("[AB", "C"));
    EXPECT_TRUE(MatchPattern("[AB", "A"));
    EXPECT_TRUE(MatchPattern("(1-3", "2"));
    EXPECT_FALSE(MatchPattern(nullptr, "A"));
}

}  // namespace
