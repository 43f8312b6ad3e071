/*
 * Operands and shift counts all pass through ToInt32 before the integer operator is applied, so
 * fractions, NaN and oversized numbers follow one rule.
 */
#include "desktop/script/bit_functions.h"

#include <cmath>

namespace tsltool::script {

int32_t ToInt32(double number) {
    if (!std::isfinite(number)) return 0;
    // Numbers beyond 32 bits keep their low 32 bits, as an integer conversion would.
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    // fmod keeps the dividend's sign: -1 becomes 4294967295 here and the casts give -1 again,
    // while casting a negative double to uint32_t is undefined.
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

int32_t BitAnd(double a, double b) {
    return ToInt32(a) & ToInt32(b);
}
int32_t BitOr(double a, double b) {
    return ToInt32(a) | ToInt32(b);
}
int32_t BitXor(double a, double b) {
    return ToInt32(a) ^ ToInt32(b);
}

int32_t ShiftLeft(double value, double count) {
    // Shifted as unsigned, so that bits can move through the sign position.
    const uint32_t bits = static_cast<uint32_t>(ToInt32(value));
    return static_cast<int32_t>(bits << (ToInt32(count) & 31));
}

int32_t ShiftRight(double value, double count) {
    return ToInt32(value) >> (ToInt32(count) & 31);
}

}  // namespace tsltool::script
