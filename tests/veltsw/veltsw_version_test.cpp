// VELTSW's --version: answered without a terminal (standard output is a pipe here).
#include <gtest/gtest.h>

#include "peer_process.h"
#include "version_check.h"

TEST(VeltswProgram, VersionAnswersWithoutATerminal) {
    testsupport::ExpectVersionAnswer(testsupport::BuiltProgram("veltsw/veltsw"), "veltsw");
}
