// Marks a function as taking a printf format and its arguments, so the compiler checks calls.
#pragma once

#if defined(__MINGW32__)
#define PLATFORM_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(gnu_printf, formatIndex, firstArg)))
#elif defined(__GNUC__) || defined(__clang__)
#define PLATFORM_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(printf, formatIndex, firstArg)))
#else
#define PLATFORM_PRINTF_FORMAT(formatIndex, firstArg)
#endif
