// The register editor's "Dump register range" dialog: the CSV file (typed with path completion
// or chosen with Browse) and the range in addresses as the editor shows them for the kind.
#pragma once
#include <cstdint>

#include <QString>

class QWidget;

namespace tsltool {

struct DumpRange {
    QString file;
    int32_t start = 0;  // as displayed
    int32_t end = 0;
};

// The addresses the kind shows: 1..65536, or 0..65535 for 6x records.
int32_t FirstShownAddress(int32_t kind);
int32_t LastShownAddress(int32_t kind);

// Shows the dialog preset with `range`; on OK the range is checked (swapped when given
// backwards) and stored. False when the user cancels.
bool AskDumpRange(QWidget* parent, int32_t kind, DumpRange* range);

}  // namespace tsltool
