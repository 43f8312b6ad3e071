// Checks a program's --version answer: exit status 0 and one line with its name, the project's
// version from the build and, when the sources are a git tree, a revision that is one of its
// commits (not necessarily the newest: the tree may have moved on since the build).
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// Runs `program --version` and checks the answer with GoogleTest expectations. The answer may
// start with `expectedPrefix` (KESTRL's banner).
void ExpectVersionAnswer(const std::string& program, const std::string& name,
                         const std::string& expectedPrefix = "",
                         const std::vector<std::string>& extraEnv = {});

}  // namespace testsupport
