// TslTool's --version: answered before any window opens.
#include <gtest/gtest.h>

#include "peer_process.h"
#include "version_check.h"

TEST(TsltoolProgram, VersionAnswersWithoutAWindow) {
    testsupport::ExpectVersionAnswer(testsupport::BuiltProgram("desktop/ui/tsltool"), "tsltool", "",
                                     {"QT_QPA_PLATFORM=offscreen"});
}
