// The 32-bit rules of the script functions and, or, xor, shl and shr: numbers become signed
// 32-bit integers with the fraction dropped, shift counts use their low five bits.
#pragma once
#include <cstdint>

namespace tsltool::script {

// Truncates toward zero and wraps into 32 bits; NaN and infinities give 0.
int32_t ToInt32(double number);

int32_t BitAnd(double a, double b);
int32_t BitOr(double a, double b);
int32_t BitXor(double a, double b);
int32_t ShiftLeft(double value, double count);
// Arithmetic: the sign bit is copied in.
int32_t ShiftRight(double value, double count);

}  // namespace tsltool::script
