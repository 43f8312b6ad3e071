/*
 * Runs a program with --version and matches its answer against a pattern built from the given name
 * and the project's version. A revision in the answer is then looked up in the source tree, but
 * only when git is installed and rev-parse works there; otherwise the check ends at the pattern.
 */
#include "version_check.h"

#include <gtest/gtest.h>

#include <regex>

#include "peer_process.h"

namespace testsupport {

void ExpectVersionAnswer(const std::string& program, const std::string& name,
                         const std::string& expectedPrefix,
                         const std::vector<std::string>& extraEnv) {
    RunResult r = RunProgram({program, "--version"}, 30000, extraEnv);
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.out.rfind(expectedPrefix, 0), 0u) << r.out;
    const std::string line = r.out.substr(expectedPrefix.size());
    // The dots are escaped so that they match only dots: unescaped, 1.2 would also accept 1x2.
    const std::string version =
        std::regex_replace(std::string(TESSALY_PROJECT_VERSION), std::regex("\\."), "\\.");
    const std::regex pattern("^" + name + " " + version + "( \\(git ([0-9a-f]{12})\\))?\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
    const std::string source = TESSALY_SOURCE_DIR;
    if (HaveProgram("git") &&
        RunProgram({"git", "-C", source, "rev-parse", "HEAD"}, 10000).status == 0) {
        ASSERT_TRUE(m[2].matched) << "a build from a git tree names its revision: " << line;
        EXPECT_EQ(
            RunProgram({"git", "-C", source, "cat-file", "-e", m[2].str() + "^{commit}"}, 10000)
                .status,
            0)
            << m[2].str() << " is no commit of " << source;
    }
}

}  // namespace testsupport
