// The viewer's column of values over a register and the next (--float, --int32): its header,
// its cells, and the read that brings the register after the last row.
#pragma once

#include "kestrl/viewer_state.h"

namespace kestrl {

// Columns 60..79: beside MIN and MAX, where the help text stands without them (the help gives
// way to the column as it does to MIN and MAX).
constexpr int kWideColumn = 60;
constexpr int kWideWidth = 20;

bool WideColumnShown(const ViewerOptions& o);
// The column's name and word order on the header row.
void DrawWideHeader();
// The value of the row's register and the next, blank when the next was not read.
void DrawWideValue(int row);
void BlankWideValue(int row);

// Reads the view's registers into the read values (and sets registersRead). With the column,
// one register more when the last row's value needs the one after it and it exists, and the
// last read succeeded; when that read fails and the view alone reads, the view is read alone
// from then on at this start.
bool ReadViewRegisters(ViewerState* v, const ViewerOptions& o);

}  // namespace kestrl
