/*
 * Adds a column that joins each register with the next into one 32-bit value, and does the
 * viewer's reads. The last row needs a register beyond the view, so ReadViewRegisters asks for one
 * extra where it can and falls back to the plain view if that fails. It records in registersRead
 * how much arrived, which DrawWideValue uses to decide whether a row has both halves.
 */
#include "kestrl/wide_column.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "kestrl/selected_io.h"
#include "kestrl/wide_value_options.h"

namespace kestrl {

namespace {

constexpr int kHeaderRow = 4;
constexpr int kHeaderStyle = 1;

int RegistersToRead(const ViewerState& v, const ViewerOptions& o) {
    // No extra register is needed when the read already runs past the visible rows, nor tried
    // where this start has refused it before.
    if (!WideColumnShown(o) || v.count > v.rows || v.plainReadAt == v.first) return v.count;
    // After a failed read the view alone comes first: a link that is down costs one request a
    // cycle, as without the column.
    if (!v.readValid) return v.count;
    // From 1 with 20 registers the next is 21, so 21 are read; from 8173 it is 8193, above a
    // highest register of 8192, so 20 are.
    const long next = static_cast<long>(v.first) + v.count;
    return next <= static_cast<long>(o.highestRegister) && v.count < kReadRoom ? v.count + 1
                                                                               : v.count;
}

}  // namespace

bool WideColumnShown(const ViewerOptions& o) {
    return o.wideValue != WideValue::kNone;
}

void DrawWideHeader() {
    const ViewerOptions& o = Options();
    char header[kWideWidth + 1];
    std::snprintf(header, sizeof header, "%14s %s",
                  register_values::FormatName(WideFormat(o.wideValue)),
                  register_values::WordOrderName(o.wordOrder));
    console::PrintAt(header, kHeaderRow, kWideColumn, kWideWidth, ' ', kHeaderStyle);
}

void DrawWideValue(int row) {
    const ViewerOptions& o = Options();
    const ViewerState& v = Viewer();
    const int index = row - kFirstRow;
    // With 20 registers read, index 19 lacks its second half and goes blank; with 21 it has one.
    if (index + 1 >= v.registersRead) {
        BlankWideValue(row);
        return;
    }
    const std::string text =
        register_values::ValueText(WideFormat(o.wideValue), o.wordOrder, &v.readValues[index], 2);
    console::PrintAtFormat("%14s", row, kWideColumn, kWideWidth, ' ', 0, text.c_str());
}

void BlankWideValue(int row) {
    console::PrintAt("", row, kWideColumn, kWideWidth, ' ', 0);
}

bool ReadViewRegisters(ViewerState* v, const ViewerOptions& o) {
    const int count = RegistersToRead(*v, o);
    if (ReadSelected(o, o.handle, static_cast<unsigned>(v->first), static_cast<unsigned>(count),
                     v->readValues)) {
        v->registersRead = count;
        return true;
    }
    v->registersRead = 0;
    // A failed plain read has nothing smaller to retry, and after an abort a second request would
    // only delay the waiting key.
    if (count == v->count || o.abortFlag) return false;
    // A device whose registers end with the view refuses the one after it.
    if (!ReadSelected(o, o.handle, static_cast<unsigned>(v->first), static_cast<unsigned>(v->count),
                      v->readValues))
        return false;
    // Remembering the start saves a refused request in every cycle; another start tries the extra
    // register again.
    v->plainReadAt = v->first;
    v->registersRead = v->count;
    return true;
}

}  // namespace kestrl
