// KESTRL's command line: the input split at NUL bytes into an argument vector.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrl/command_line.h"

using namespace kestrl;

// Builds an argument vector behind a fixed program name and parses it, going on to the count limit
// and the route only when parsing returns kContinue.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"kestrl"};
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece needs no NUL and may be empty, so empty input still gives one empty argument.
    args.push_back(cur);
    std::vector<char*> argv;
    // Pointers are taken once args is complete, since growing it could move the strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    static FILE* sink = std::fopen("/dev/null", "w");
    ViewerOptions o;
    if (ParseArguments(static_cast<int>(args.size()), argv.data(), &o, sink) == kContinue) {
        LimitCount(&o);
        ParseRoute(&o, sink);
    }
    return 0;
}
