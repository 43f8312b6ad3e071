/*
 * Turns the command-line choice of a 32-bit value over two registers, and the value to force into
 * them, into fields of ViewerOptions. PrescanWideValue goes first and settles the form from the
 * whole line, because ForceWideValue picks its parser by that form. WideValueOption then handles
 * the long options one at a time, and CheckWideValue tests the finished result. Forced bits are
 * kept most significant first, apart from the word order, so the order option may come before or
 * after the force text.
 */
#include "kestrl/wide_value_options.h"

#include <cctype>
#include <cstring>
#include <string>

#include "kestrl/command_line.h"
#include "platform/text_compare.h"

namespace kestrl {

namespace {

using register_values::Entry;
using register_values::ValueFormat;

// Stopping at 65534 keeps the second register at 65535 or below, the top of the 16-bit range.
constexpr long kLastWideRegister = 0xFFFE;  // the value's second register is the one after

bool IsLongOption(const char* arg, const char* name) {
    return (arg[0] == '-' || arg[0] == '/') && arg[1] == '-' &&
           platform::EqualIgnoringCase(arg + 2, name);
}

const char* OptionName(WideValue wide) {
    return wide == WideValue::kFloat ? "--float" : "--int32";
}

// Repeating one option is accepted. Given both, the prescan sets nothing, the first one walked
// sets the form here, and the second finds the other form and fails.
int Choose(WideValue wide, ViewerOptions* o, FILE* out) {
    if (o->wideValue != WideValue::kNone && o->wideValue != wide) {
        std::fprintf(out, "Give --float or --int32, not both.\n");
        return 1;
    }
    o->wideValue = wide;
    return kContinue;
}

// Up to eight hexadecimal digits after x or 0x: the value's bits as they read most
// significant first.
bool HexBits(const char* text, uint32_t* bits) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    else if (text[0] == 'x' || text[0] == 'X')
        text += 1;
    else
        return false;
    const size_t digits = std::strlen(text);
    // A bare x holds no value, and a ninth digit would push the first out of the 32 bits.
    if (digits == 0 || digits > 8) return false;
    uint32_t v = 0;
    for (; *text; ++text) {
        // tolower needs an unsigned char value; a negative char would be undefined behaviour.
        const int c = std::tolower(static_cast<unsigned char>(*text));
        if (c >= '0' && c <= '9')
            v = v << 4 | static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v << 4 | static_cast<uint32_t>(c - 'a' + 10);
        else
            return false;
    }
    *bits = v;
    return true;
}

// The value's bits, most significant first, from its text; false when it does not fit the form.
bool WideBits(const char* text, const ViewerOptions& o, uint32_t* bits) {
    // Hexadecimal digits are the bits themselves in either form: x3F800000 is 1.0 with --float and
    // 1065353216 with --int32.
    if (HexBits(text, bits)) return true;
    using register_values::WordOrder;
    uint16_t words[2] = {};
    bool fits;
    if (o.wideValue == WideValue::kFloat) {
        // Packing and unpacking both use kABCD, so o.wordOrder has no influence on the bits.
        fits = register_values::EntryToRegisters(ValueFormat::kFloat32, WordOrder::kABCD, text,
                                                 words, 2) == Entry::kFits;
    } else {
        // A 32-bit integer read either way, as a 16-bit -F value takes -32768 to 65535.
        fits = register_values::EntryToRegisters(ValueFormat::kSigned32, WordOrder::kABCD, text,
                                                 words, 2) == Entry::kFits ||
               register_values::EntryToRegisters(ValueFormat::kUnsigned32, WordOrder::kABCD, text,
                                                 words, 2) == Entry::kFits;
    }
    *bits = register_values::GetBits32(words, WordOrder::kABCD);
    return fits;
}

}  // namespace

void PrescanWideValue(int argc, char** argv, ViewerOptions* o) {
    bool sawFloat = false, sawInt32 = false;
    for (int i = 1; i < argc; ++i) {
        sawFloat = sawFloat || IsLongOption(argv[i], "float");
        sawInt32 = sawInt32 || IsLongOption(argv[i], "int32");
    }
    if (sawFloat != sawInt32) o->wideValue = sawFloat ? WideValue::kFloat : WideValue::kInt32;
}

int WideValueOption(const char* arg, ViewerOptions* o, FILE* out) {
    if (IsLongOption(arg, "float")) return Choose(WideValue::kFloat, o, out);
    if (IsLongOption(arg, "int32")) return Choose(WideValue::kInt32, o, out);
    if (platform::StartsWithIgnoringCase(arg + 2, "order=")) {
        // Eight characters are the two leading ones plus the six of order=.
        const char* name = arg + 8;
        if (!register_values::ParseWordOrder(name, &o->wordOrder)) {
            std::fprintf(out, "Bad word order \"%s\": ABCD, CDAB, BADC or DCBA\n", name);
            return 1;
        }
        return kContinue;
    }
    return kNotAWideValueOption;
}

int ForceWideValue(const char* text, ViewerOptions* o, FILE* out) {
    const char* equals = std::strchr(text, '=');
    long reg = -1;
    uint32_t bits = 0;
    // A text such as =3 has no register and is refused. 100=1.5 splits into register 100 and bits
    // 0x3FC00000 with --float.
    bool ok = equals != nullptr && equals != text;
    if (ok) {
        const std::string regText(text, static_cast<size_t>(equals - text));
        ok = StrictNumber(regText.c_str(), 0, kLastWideRegister, &reg) &&
             WideBits(equals + 1, *o, &bits);
    }
    if (!ok) {
        std::fprintf(out, "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n");
        if (o->wideValue == WideValue::kFloat)
            std::fprintf(out,
                         "With --float the register is 0 to 65534 and the value %s, or x and "
                         "up to 8 hexadecimal digits of its bits.\n",
                         register_values::WhatFits(ValueFormat::kFloat32, 2).c_str());
        else
            std::fprintf(out,
                         "With --int32 the register is 0 to 65534 and the value a whole number "
                         "from -2147483648 to 4294967295, or x and up to 8 hexadecimal "
                         "digits.\n");
        return 1;
    }
    // Stored only after both halves parsed, so a refused text leaves these two fields unchanged.
    o->forceRegister = reg;
    o->forceBits = bits;
    return kContinue;
}

int CheckWideValue(const ViewerOptions& o, FILE* out) {
    if (o.wideValue != WideValue::kNone && (o.coils || o.inputs)) {
        std::fprintf(out, "%s needs registers: not with -0 or -1.\n", OptionName(o.wideValue));
        return 1;
    }
    return kContinue;
}

// kNone also maps to kSigned32, so the result alone does not show that a form was chosen.
register_values::ValueFormat WideFormat(WideValue wide) {
    return wide == WideValue::kFloat ? ValueFormat::kFloat32 : ValueFormat::kSigned32;
}

}  // namespace kestrl
