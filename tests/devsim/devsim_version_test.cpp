// devsim's --version: a switch of its own, answered without any listener.
#include <gtest/gtest.h>

#include "peer_process.h"
#include "version_check.h"

TEST(DevsimProgram, VersionAnswersWithoutAListener) {
    testsupport::ExpectVersionAnswer(testsupport::BuiltProgram("devsim"), "devsim");
}
