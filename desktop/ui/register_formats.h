// The register editor's added value columns: which of the formats that span several registers
// are shown, each with its word order, and the value of a register row in such a format (the
// row's register and the ones after it, from the register cache).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "register_values/value_text.h"
#include "register_values/word_order.h"

namespace tsltool {

using register_values::ValueFormat;
using register_values::WordOrder;

// The added columns in the order they stand after the five of the editor.
inline constexpr int kFormatCount = 5;
inline constexpr ValueFormat kFormats[kFormatCount] = {
    ValueFormat::kUnsigned32, ValueFormat::kSigned32, ValueFormat::kFloat32, ValueFormat::kFloat64,
    ValueFormat::kText};
// Registers a text column spans, as the View menu offers them.
inline constexpr int kTextSpans[] = {4, 8, 16};
inline constexpr int kDefaultTextSpan = 8;
// The most registers any added column spans.
inline constexpr int kMaxFormatSpan = 16;

// One shown column: its format, its word order (text has none) and how many registers it spans.
struct FormatColumn {
    ValueFormat format = ValueFormat::kUnsigned32;
    WordOrder order = WordOrder::kABCD;
    int span = 2;
};

// The choice of the View menu's Formats; nothing shown by default.
struct EditorFormats {
    bool shown[kFormatCount] = {};
    WordOrder order[kFormatCount] = {WordOrder::kABCD, WordOrder::kABCD, WordOrder::kABCD,
                                     WordOrder::kABCD, WordOrder::kABCD};
    int textSpan = kDefaultTextSpan;

    // The shown columns from left to right into `out` (room for kFormatCount); their number.
    int columns(FormatColumn* out) const;
    // The most registers a shown column spans; 1 when none is shown.
    int widestSpan() const;
    bool any() const;
    bool operator==(const EditorFormats& other) const;
};

// Index of a format in kFormats.
int FormatIndex(ValueFormat format);
// The View menu's text of a format: "32-bit unsigned", ..., "Text".
const char* FormatMenuText(ValueFormat format);
// Width of the column in character cells, and its heading (" FLOAT CDAB", " TEXT") of that width.
int FormatColumnWidth(const FormatColumn& column);
std::string FormatColumnHeading(const FormatColumn& column);

// The text of the value that starts at register `index` of `cache` (65536 registers); false
// when the value would reach past the last register.
bool FormatValueText(const FormatColumn& column, const uint16_t* cache, int32_t index,
                     std::string* text);
// The same value as a number (text columns have none); false when there is none.
bool FormatValueNumber(const FormatColumn& column, const uint16_t* cache, int32_t index,
                       double* value);

// The cell of the column at register `index`, FormatColumnWidth characters: numbers right-
// aligned and text from the left, dashes until every register the value spans has been read
// since it came into view (`fresh`), blank when the value would reach past the last register.
std::string FormatColumnCell(const FormatColumn& column, const uint16_t* cache,
                             const uint8_t* fresh, int32_t index);

// The choice as a short text ("u32=ABCD s32=off f32=CDAB f64=off text=8") and back. Reading
// ignores words it does not know and keeps the defaults for missing ones; false when a known
// word has a value it cannot take (then *formats is unchanged).
std::string FormatsText(const EditorFormats& formats);
bool ParseFormatsText(std::string_view text, EditorFormats* formats);

}  // namespace tsltool
