#include "kestrl/register_viewer.h"

#include <algorithm>

#include "console/console.h"
#include "fieldbus/link.h"
#include "kestrl/module_id.h"
#include "kestrl/viewer_keys.h"
#include "kestrl/viewer_moves.h"
#include "kestrl/viewer_state.h"
#include "kestrl/viewer_table.h"
#include "kestrl/wide_column.h"
#include "platform/tick.h"

namespace kestrl {

namespace {

// Coils and inputs arrive packed, the first eight points of each word in its high byte; the
// table shows one point a row.
void UnpackPoints(ViewerState* v) {
    uint16_t packed[2] = {v->readValues[0], v->readValues[1]};
    for (int point = 0; point < 32; ++point) {
        const uint16_t word = packed[point / 16];
        const int byte = (point % 16) < 8 ? (word >> 8) : (word & 0xFF);
        v->readValues[point] = static_cast<uint16_t>((byte >> (point % 8)) & 1);
    }
}

void TrackMinMax(ViewerState* v) {
    for (int i = 0; i < v->count; ++i) {
        const long reg = static_cast<long>(v->first) + i;
        if (reg > 65535) break;
        const int16_t value = static_cast<int16_t>(v->readValues[i]);
        v->minimum[reg] = std::min(v->minimum[reg], value);
        v->maximum[reg] = std::max(v->maximum[reg], value);
    }
}

void ShowReadFailure(const ViewerOptions& o) {
    DrawErrorRows();
    if (o.trapOnError)
        console::ErrorBox(fieldbus::LinkErrorText(o.handle));
    else
        console::PrintAt(fieldbus::LinkErrorText(o.handle), 24, 40, 40, ' ', 0);
    ShowModuleId();
}

bool StatusShown(const ViewerOptions& o) {
    return !o.suppressStatus && !o.coils && !o.inputs && !o.inputRegisters && !o.extended;
}

// One refresh of the table and the status words.
void RefreshCycle() {
    ViewerState& v = Viewer();
    ViewerOptions& o = Options();
    v.readValid = ReadViewRegisters(&v, o);
    if (v.readValid) {
        if (o.coils || o.inputs)
            UnpackPoints(&v);
        else
            TrackMinMax(&v);
        if (v.blockMode) {
            for (int row = v.blockStart; row <= v.blockEnd; ++row)
                v.readValues[row - kFirstRow] =
                    static_cast<uint16_t>(v.blockValues[row - v.blockStart]);
        }
        for (int row = kFirstRow; row <= LastRow(v); ++row) {
            if (KeyWaiting()) break;
            DrawRow(row);
        }
    } else {
        // A read cut short by a key shows nothing of the failure.
        if (o.abortFlag) return;
        ShowReadFailure(o);
    }
    if (o.abortFlag || !StatusShown(o)) return;
    // Near the top of the range the status words of the last rows would lie beyond register
    // 65535: they do not exist, are not read and show blank.
    const long statusFirst = static_cast<long>(v.first) + kStatusOffset;
    v.statusRows = static_cast<int>(std::clamp(65535 - statusFirst + 1, 0L, long{v.rows}));
    if (v.statusRows == 0) {
        DrawStatusWords();
    } else if (fieldbus::Read4X(o.handle, static_cast<unsigned>(statusFirst),
                                static_cast<unsigned>(v.statusRows), v.statusValues)) {
        DrawStatusWords();
    } else if (!v.escapePending) {
        DrawFailedStatus();
        // A key that arrived during the read is the user's next move, not the box's answer.
        if (o.trapOnError && !o.abortFlag) console::ErrorBox(fieldbus::LinkErrorText(o.handle));
        ShowModuleId();
    }
}

// A cycle lasts at least kMinCycleMs: on a link as fast as loopback the table would otherwise
// be re-read flat out and keep a core busy. A key ends the pause at once, as it ends a wait.
constexpr int kMinCycleMs = 10;

void PaceCycle(uint32_t start) {
    ViewerOptions& o = Options();
    if (o.abortFlag) return;
    int left = kMinCycleMs - static_cast<int>(platform::TickMs() - start);
    if (left <= 0) return;
    // A key already waiting (the row drawing may have seen one) ends the cycle; reading another
    // behind it would put the two out of order.
    if (KeyWaiting()) {
        o.abortFlag = 1;
        return;
    }
    if (int key = console::WaitKey(left)) {
        console::PushKey(key);
        o.abortFlag = 1;
    }
}

}  // namespace

void RegisterViewer(int firstRegister, int count) {
    ViewerState& v = Viewer();
    ViewerOptions& o = Options();
    ResetMinMax(&v);
    v.first = firstRegister;
    v.count = std::min(count, kReadRoom);
    v.rows = std::min(count, kMaxRows);
    console::ClearFrom(4, 1);
    DrawHeader();
    if (!o.minMax && !WideColumnShown(o)) DrawHelp();
    v.columnMode = 2;
    v.cursorRow = v.blockStart = v.blockEnd = kFirstRow;
    v.blockMode = false;
    // A start near the highest register shows the last rows that exist, not reads that fail.
    KeepInRange(&v, o);
    v.blockStart = v.blockEnd = v.cursorRow;
    for (;;) {
        o.abortFlag = 0;
        v.escapePending = false;
        while (!o.abortFlag) {
            uint32_t start = platform::TickMs();
            RefreshCycle();
            PaceCycle(start);
        }
        if (!HandleKey()) break;
    }
    console::ClearFrom(4, 1);
}

}  // namespace kestrl
