/*
 * Builds the version line and recognises the option that asks for it.
 */
#include "version/program_version.h"

#include <cstring>

#include "build_revision.h"

namespace version {

std::string VersionLine(const char* program) {
    std::string line = std::string(program) + " " + TESSALY_VERSION;
    // An empty revision leaves out the whole git part, parentheses included.
    if (kBuildRevision[0] != '\0') line += std::string(" (git ") + kBuildRevision + ")";
    return line + "\n";
}

bool IsVersionOption(const char* argument) {
    return std::strcmp(argument, "--version") == 0;
}

}  // namespace version
