// The register editor's columns and the texts of their cells, headings and edits. Everything
// writes into caller buffers so that drawing allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tsltool {

enum EditorColumn : int {
    kColumnAddress = 0,
    kColumnHex = 1,
    kColumnValue = 2,
    kColumnSigned = 3,
    kColumnBinary = 4,
    kEditorColumns = 5
};

inline constexpr int kColumnWidths[kEditorColumns] = {13, 6, 10, 8, 21};
// A hidden column shows " +" in three cells.
inline constexpr int kHiddenColumnWidth = 3;
// Large enough for any cell, heading or edit text.
inline constexpr size_t kCellBufferSize = 32;

// Coils (0x) and discrete inputs (1x): one bit per item.
bool IsCoilKind(int32_t kind);
// The coil kinds have the address and hex columns only.
int ColumnsOfKind(int32_t kind);
const char* ColumnHeading(int column, int32_t kind);
// The address as shown: index + 1, except for 6x records, which count from 0.
int32_t ShownAddress(int32_t kind, int32_t index);

// The cell text of column `column` for register `index`. Columns 1-4 of a register that has
// not been read since it came into view show dashes.
void FormatCell(char* out, size_t size, int column, int32_t kind, int32_t index, uint16_t value,
                bool fresh);
// The text an edit starts with: the cell's value in the column's own notation.
void EditTextOf(char* out, size_t size, int column, int32_t kind, int32_t index, uint16_t value);
// The most characters an edit of the column takes.
inline constexpr int EditLimit(int column) {
    return kColumnWidths[column] - 2;
}
// A typed value as the column reads it (hex, decimal, signed decimal, binary); parsing stops
// at the first character that does not belong and an unreadable text gives 0. The coil kinds
// store 1 for anything but 0.
uint16_t ParseEditValue(int column, int32_t kind, const char* text);
// Null when the typed text is a value the column can write; otherwise the message that names
// the column's range. A value out of range is refused rather than cut to 16 bits.
const char* EditRangeError(int column, const char* text);
// The message shown when a key would type past what the column can hold.
const char* ColumnRangeText(int column);
// The register index that "go to" with the typed address reaches, modulo 65536.
int32_t GoToIndex(int32_t kind, const char* text);

}  // namespace tsltool
