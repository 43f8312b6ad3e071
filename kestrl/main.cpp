// KESTRL: opens one connection from its command line, then forces one register and exits or
// runs the interactive register viewer.
#include <cstdio>
#include <string>

#include "fieldbus/link.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/trace_file.h"
#include "kestrl/command_line.h"
#include "kestrl/connect.h"
#include "kestrl/interactive.h"
#include "kestrl/selected_io.h"

using namespace kestrl;

namespace {

constexpr const char* kRelease = "31Oct2011";

int Run(int argc, char** argv) {
    std::printf("Tessaly Sy/Max Register Editor KESTRL %s\n", kRelease);
    std::printf("Type KESTRL -? for more information.\n");
    static ViewerOptions o;
    int rc = ParseArguments(argc, argv, &o, stdout);
    if (rc != kContinue) return rc;
    // Refused before anything goes out: a trace that cannot be written would lose the run.
    static fieldbus::TraceFile trace;
    if (o.traceFile) {
        std::string error;
        if (!trace.open(o.traceFile, &error)) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        fieldbus::LinkTrafficTap().attach(&trace);
    }
    if (o.addressText[0] == '\0' && (rc = PromptForAddress(&o, stdin, stdout)) != kContinue)
        return rc;
    LimitCount(&o);
    if ((rc = ParseRoute(&o, stdout)) != kContinue) return rc;
    if ((rc = OpenConnection(&o, stdout)) != kContinue) return rc;

    if ((!o.extended && o.firstRegister < 1) ||
        static_cast<unsigned>(o.firstRegister) > o.highestRegister) {
        std::printf("Illegal start register %u\n", static_cast<unsigned>(o.firstRegister));
        fieldbus::CloseLink(o.handle);
        return 1;
    }
    fieldbus::SetReplyTimeout(o.handle, o.replyTimeout);

    // The link options apply to the forced write as well: a forced write sent with the block
    // check to a controller set for CRC could never succeed.
    fieldbus::SetLinkOptions(o.handle, o.crcCheck, o.priority);
    if (o.forceRegister >= 0) {
        uint16_t words[2] = {static_cast<uint16_t>(o.forceValue & 0xFFFF), 0};
        unsigned count = 1;
        if (o.wideValue != WideValue::kNone) {
            // The register and the next in one request.
            register_values::PutBits32(o.forceBits, o.wordOrder, words);
            count = 2;
        }
        int ok = WriteSelected(o, o.handle, static_cast<unsigned>(o.forceRegister), count, words);
        // The exit status tells the outcome; a failure also says why, apart from the output.
        if (!ok) std::fprintf(stderr, "%s\n", fieldbus::LinkErrorText(o.handle));
        fieldbus::CloseLink(o.handle);
        return ok ? 0 : 1;
    }
    return RunInteractive(&o);
}

}  // namespace

int main(int argc, char** argv) {
    int status = Run(argc, argv);
    std::fflush(stdout);
    return status;
}
