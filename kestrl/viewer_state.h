// The register viewer's process-wide state: the options of the run and what the screen shows.
// The idle callback reaches it without an argument, so it lives in one place for the process.
#pragma once
#include <cstdint>

#include "kestrl/viewer_options.h"

namespace kestrl {

constexpr int kFirstRow = 5;     // screen row of the first register
constexpr int kMaxRows = 20;     // registers shown at most
constexpr int kReadRoom = 2000;  // words a read may deliver (coils and inputs: one a point)
constexpr unsigned kStatusOffset = 8192;

struct ViewerState {
    int first = 1;  // register on the first row
    int rows = 20;
    int count = 20;
    int cursorRow = kFirstRow;
    int columnMode = 2;  // 1 register, 2 HEX, 3 UNSIGN, 4 SIGNED
    bool blockMode = false;
    int blockStart = kFirstRow, blockEnd = kFirstRow;
    int16_t blockValues[kMaxRows] = {};
    // Whether each block value is one: typed, or read by a read that succeeded. A row whose
    // read failed has none, and nothing is written there unless a value is typed.
    bool blockHasValue[kMaxRows] = {};
    bool readValid = false;  // the last read of the view succeeded
    int registersRead = 0;   // registers the last read delivered (the view's, or one more)
    int plainReadAt = -1;    // a start where the register after the view could not be read
    uint16_t readValues[kReadRoom] = {};
    uint16_t statusValues[kMaxRows] = {};
    int statusRows = 0;  // rows whose status word has an address (at most 65535)
    int16_t minimum[65536];
    int16_t maximum[65536];
    int spinner = 0;
    uint32_t spinnerTick = 0;    // when the spinner last stepped
    bool escapePending = false;  // Escape arrived during a library wait: keep aborting it
};

// Set once before the screen opens; the viewer and its idle callback read the options here.
void SetViewerOptions(ViewerOptions* o);
ViewerOptions& Options();
ViewerState& Viewer();

// The lowest register the view can start at: 0 for extended memory, else 1.
inline int MinimumRegister(const ViewerOptions& o) {
    return o.extended ? 0 : 1;
}
inline int LastRow(const ViewerState& v) {
    return kFirstRow + v.rows - 1;
}
inline bool InBlock(const ViewerState& v, int row) {
    return row >= v.blockStart && row <= v.blockEnd;
}

void ResetMinMax(ViewerState* v);

}  // namespace kestrl
