/*
 * Turns a choice of added columns into drawable ones: their widths and headings, and the cells and
 * numbers computed from the register cache. EditorFormats::columns packs the shown formats into
 * FormatColumn entries, and the functions below work from one such entry, so a column's heading
 * and cells take their width from the same place. FormatsText and ParseFormatsText turn the choice
 * into a line of words and back. Nothing here keeps state or takes a lock, so a caller whose cache
 * is filled by another thread must hold the lock during the call.
 */
#include "desktop/ui/register_formats.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <sstream>

namespace tsltool {
namespace {

// Exclusive end of the register indexes: a value of two registers can start at 65534 at the
// latest.
constexpr int32_t kRegisters = 65536;
// The word a format goes by in the saved text.
constexpr const char* kFormatWords[kFormatCount] = {"u32", "s32", "f32", "f64", "text"};
constexpr const char* kHiddenWord = "off";

// A zero from RegistersOf means the format has no fixed size, and the chosen text span counts
// instead.
int SpanOf(ValueFormat format, int textSpan) {
    const size_t span = register_values::RegistersOf(format);
    return span == 0 ? textSpan : static_cast<int>(span);
}

bool IsTextSpan(int span) {
    return std::find(std::begin(kTextSpans), std::end(kTextSpans), span) != std::end(kTextSpans);
}

}  // namespace

// Packs without gaps: with only s32 and text shown, they land in out[0] and out[1] and the result
// is 2. Entries past the result are left as they were.
int EditorFormats::columns(FormatColumn* out) const {
    int n = 0;
    for (int i = 0; i < kFormatCount; ++i) {
        if (!shown[i]) continue;
        out[n].format = kFormats[i];
        out[n].order = order[i];
        out[n].span = SpanOf(kFormats[i], textSpan);
        ++n;
    }
    return n;
}

// Starts at 1 because a row needs its own register even with no added column.
int EditorFormats::widestSpan() const {
    int widest = 1;
    for (int i = 0; i < kFormatCount; ++i)
        if (shown[i]) widest = std::max(widest, SpanOf(kFormats[i], textSpan));
    return widest;
}

bool EditorFormats::any() const {
    return std::any_of(std::begin(shown), std::end(shown), [](bool s) { return s; });
}

// The orders of hidden columns count too, so two choices that draw the same columns can still
// differ.
bool EditorFormats::operator==(const EditorFormats& other) const {
    return std::equal(std::begin(shown), std::end(shown), std::begin(other.shown)) &&
           std::equal(std::begin(order), std::end(order), std::begin(other.order)) &&
           textSpan == other.textSpan;
}

// An unlisted format also gives 0, the index of kUnsigned32, so the result cannot signal a miss.
int FormatIndex(ValueFormat format) {
    for (int i = 0; i < kFormatCount; ++i)
        if (kFormats[i] == format) return i;
    return 0;
}

const char* FormatMenuText(ValueFormat format) {
    switch (format) {
        case ValueFormat::kUnsigned32:
            return "32-bit unsigned";
        case ValueFormat::kSigned32:
            return "32-bit signed";
        case ValueFormat::kFloat32:
            return "32-bit float";
        case ValueFormat::kFloat64:
            return "64-bit float";
        case ValueFormat::kText:
            break;
    }
    return "Text";
}

// Each width is the longest value plus a blank on either side: 11 characters for "-2147483648"
// make 13.
int FormatColumnWidth(const FormatColumn& column) {
    switch (column.format) {
        case ValueFormat::kUnsigned32:
        case ValueFormat::kSigned32:
            return 13;  // "-2147483648" and the heading " INT32 ABCD"
        case ValueFormat::kFloat32:
            return 17;  // "-1.17549435e-38"
        case ValueFormat::kFloat64:
            return 26;  // "-2.2250738585072014e-308"
        case ValueFormat::kText:
            break;
    }
    // Two cells per register and the two blanks: a span of 8 gives 18.
    return std::max(6, 2 * column.span + 2);
}

std::string FormatColumnHeading(const FormatColumn& column) {
    std::string heading = " ";
    heading += register_values::FormatName(column.format);
    if (column.format != ValueFormat::kText) {
        heading += ' ';
        heading += register_values::WordOrderName(column.order);
    }
    heading += ' ';
    // A heading already this wide is kept whole; the size test also keeps the unsigned subtraction
    // below from wrapping.
    const size_t width = static_cast<size_t>(FormatColumnWidth(column));
    // Numbers stand right-aligned under a right-aligned heading; text reads from the left.
    if (heading.size() < width) {
        if (column.format == ValueFormat::kText)
            heading.append(width - heading.size(), ' ');
        else
            heading.insert(0, width - heading.size(), ' ');
    }
    return heading;
}

bool FormatValueText(const FormatColumn& column, const uint16_t* cache, int32_t index,
                     std::string* text) {
    // A span of 4 fits at 65532 but not at 65533. On false, *text is untouched.
    if (index < 0 || index + column.span > kRegisters) return false;
    *text = register_values::ValueText(column.format, column.order, cache + index,
                                       static_cast<size_t>(column.span));
    return true;
}

bool FormatValueNumber(const FormatColumn& column, const uint16_t* cache, int32_t index,
                       double* value) {
    if (column.format == ValueFormat::kText || index < 0 || index + column.span > kRegisters)
        return false;
    const uint16_t* at = cache + index;
    switch (column.format) {
        case ValueFormat::kUnsigned32:
            *value = register_values::GetBits32(at, column.order);
            return true;
        // The cast reads the same bits as signed: 0xFFFFFFFF becomes -1, not 4294967295. A double
        // holds either result exactly.
        case ValueFormat::kSigned32:
            *value = static_cast<int32_t>(register_values::GetBits32(at, column.order));
            return true;
        // Reinterprets the bits rather than converting the integer: 0x3F800000 becomes 1.0.
        case ValueFormat::kFloat32:
            *value = std::bit_cast<float>(register_values::GetBits32(at, column.order));
            return true;
        case ValueFormat::kFloat64:
            *value = std::bit_cast<double>(register_values::GetBits64(at, column.order));
            return true;
        case ValueFormat::kText:
            break;
    }
    return false;
}

std::string FormatColumnCell(const FormatColumn& column, const uint16_t* cache,
                             const uint8_t* fresh, int32_t index) {
    const size_t width = static_cast<size_t>(FormatColumnWidth(column));
    std::string value;
    // Must come before the freshness test, which would otherwise read past the end of `fresh` for
    // the last rows.
    if (!FormatValueText(column, cache, index, &value)) return std::string(width, ' ');
    if (!std::all_of(fresh + index, fresh + index + column.span, [](uint8_t f) { return f != 0; }))
        return " " + std::string(width - 2, '-') + " ";
    // Cuts an overlong value at its end, so the padding counts below cannot go under zero. In a
    // 13-wide column "100" gets 9 blanks before it and 1 after.
    value.resize(std::min(value.size(), width - 2));
    if (column.format == ValueFormat::kText)
        return " " + value + std::string(width - 1 - value.size(), ' ');
    return std::string(width - 1 - value.size(), ' ') + value + " ";
}

// A hidden column is written without its order or span, so reading the text back gives it the
// defaults.
std::string FormatsText(const EditorFormats& formats) {
    std::string text;
    for (int i = 0; i < kFormatCount; ++i) {
        if (!text.empty()) text += ' ';
        text += kFormatWords[i];
        text += '=';
        if (!formats.shown[i])
            text += kHiddenWord;
        else if (kFormats[i] == ValueFormat::kText)
            text += std::to_string(formats.textSpan);
        else
            text += register_values::WordOrderName(formats.order[i]);
    }
    return text;
}

bool ParseFormatsText(std::string_view text, EditorFormats* formats) {
    // Starts from the defaults, not from what *formats holds, and is copied out only after every
    // word has been accepted.
    EditorFormats read;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        const auto known = std::find(std::begin(kFormatWords), std::end(kFormatWords), key);
        if (known == std::end(kFormatWords)) continue;
        const auto i = static_cast<int>(known - std::begin(kFormatWords));
        if (value == kHiddenWord) {
            read.shown[i] = false;
        } else if (kFormats[i] == ValueFormat::kText) {
            int span = 0;
            // The scan stops at the first non-digit, so the number is printed back and compared:
            // "8x" and "08" both scan as 8 but are refused. The limit of three characters keeps
            // long digit runs from overflowing the int.
            if (std::sscanf(value.c_str(), "%3d", &span) != 1 || !IsTextSpan(span) ||
                std::to_string(span) != value)
                return false;
            read.shown[i] = true;
            read.textSpan = span;
        } else {
            if (!register_values::ParseWordOrder(value, &read.order[i])) return false;
            read.shown[i] = true;
        }
    }
    *formats = read;
    return true;
}

}  // namespace tsltool
